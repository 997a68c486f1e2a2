// The template engine. Mode 0 (first byte even): the input is a page
// template, parsed beside a fixed layout, escaped and rendered with hostile
// data; any outcome but a crash is fine. Mode 1 (odd): the input is a text
// value printed into a fixed page with one action in every context; markup
// characters in the value must never reach the output raw, so the output
// holds exactly as many of them as with a harmless value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "html/image_candidate.hpp"
#include "html/template_set.hpp"

namespace sample {

// Sample record for the described-struct side of html::Value: HostileData passes one through
// Value::record and a vector of two through Value::list.
struct Preview {
  std::string Title;
  std::string URL;
  std::int64_t ID = 0;
};
BOOST_DESCRIBE_STRUCT(Preview, (), (Title, URL, ID))

}  // namespace sample

namespace {

constexpr std::string_view kHostile = "</script><script>alert('x')</script>\"'`&<!--javascript:x}};{{ \\u0022";

// Both template sets in these targets take this table. Every entry reports bad arguments as an
// error result, because a fuzzed page can call these names with anything. kLayout names embed, so
// the table has an entry for it, whose body only returns an error.
html::FunctionMap Functions() {
  html::FunctionMap functions;
  functions["embed"] = [](std::span<const html::Value>) -> base::Result<html::Value> {
    return base::fail("layout called unexpectedly.");
  };
  functions["noescape"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    // The count is tested first, so args[0] is not touched when the list is empty.
    if (args.size() != 1 || !args[0].isText()) return base::fail("noescape: want one text");
    return html::Value(html::TrustedHtml{std::string(args[0].asText())});
  };
  functions["version"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (!args.empty()) return base::fail("version: want no args");
    return html::Value("1.0\"<x>");
  };
  functions["gridsep"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (args.size() != 2) return base::fail("gridsep: want two args");
    return html::Value(true);
  };
  return functions;
}

// Built on the first call and then shared by every input, which is why callers get a const
// reference: a change made by one run would leak into the next and make a crash hard to reproduce.
const html::ViewData& HostileData() {
  static const html::ViewData data = [] {
    html::ViewData d;
    d.set("x", html::Value(kHostile));
    d.set("t", html::Value(html::TrustedHtml{"<b onclick=\"x\">trusted</b>"}));
    // The smallest 64-bit integer has to be computed, since 9223372036854775808 without its sign
    // does not fit std::int64_t.
    d.set("n", html::Value(std::int64_t{-9223372036854775807 - 1}));
    d.set("f", html::Value(1e308));
    d.set("b", html::Value(true));
    d.set("d", html::Value(html::DateTime{2022, 5, 1, 10, 30, 0}));
    d.set("empty", html::Value(""));
    d.set("nil", html::Value());
    std::vector<html::Value> list = {html::Value("<a>"), html::Value(std::int64_t{3}), html::Value()};
    d.set("list", html::Value(list));
    std::map<std::string, html::Value, std::less<>> map = {{"k", html::Value("\"v\"")}, {"<", html::Value(1.5)}};
    d.set("m", html::Value(map));
    d.set("rec", html::Value::record(sample::Preview{"<i>Заголовок</i>", "javascript:alert(1)", 42}));
    d.set("recs", html::Value::list(std::vector<sample::Preview>{{"a", "/a", 1}, {"b\"", "b c", 2}}));
    // Spaces and commas separate the parts of a srcset, so these candidates put them, along with
    // quotes, inside a URL, and put an attribute break inside a width descriptor.
    d.set("srcset", html::Value::list(std::vector<html::ImageCandidate>{
                        {"javascript:x", "1x"}, {"/a b,c\"'<", "2x"}, {"/d.jpg", "480w\" onerror=x"}}));
    return d;
  }();
  return data;
}

constexpr std::string_view kLayout =
    "<!doctype html><html><head><title>{{.x}}</title></head><body>{{embed}}</body></html>";

// The set is new for each input, so nothing one page defines reaches the next. The layout is fixed
// and must parse, while a page that does not parse simply ends the run. Results of finalize and
// render are dropped on purpose: rendering is tried even after finalize has failed.
void FuzzTemplate(std::string_view text) {
  html::TemplateSet set("{{", "}}", Functions());
  if (!set.parse("_layout", kLayout)) std::abort();
  if (!set.parse("page", text)) return;
  (void)set.finalize();
  const html::ViewData& data = HostileData();
  for (std::string_view name : {"page", "content", "a", "b"}) {
    if (!set.has(name)) continue;
    std::string out;
    (void)set.render(out, name, data);
    // The buffer is reused, so it is emptied to keep the first rendering out of the second.
    out.clear();
    (void)set.renderInLayout(out, "_layout", name, data);
  }
  // Here the root is a bare text and not a set of fields, so an action such as {{.x}} looks for a
  // field on a value that has none.
  std::string out;
  (void)set.render(out, "page", html::Value(kHostile));
}

// The page's own markup counts too, but equally in every run. The conditional may drop the word
// "checked" for an empty value without upsetting the comparison, as that word holds none of the
// counted characters. Text added inside a conditional must keep to this.
constexpr std::string_view kContexts =
    "<p>{{.v}}</p>\n"
    "<a title=\"{{.v}}\" href=\"{{.v}}\">x</a>\n"
    "<a title='{{.v}}' href='/tag/{{.v}}'>y</a>\n"
    "<a title={{.v}} href={{.v}}>z</a>\n"
    "<a href=\"/search?q={{.v}}&amp;r={{.v}}\">q</a>\n"
    "<img src=\"{{.v}}\" alt=\"{{.v}}\" srcset=\"{{.v}} 2x\">\n"
    "<img srcset=\"{{.v}}\" sizes=\"{{.v}}\"><img srcset='/a.jpg {{.v}}w, /b{{.v}}.jpg?q={{.v}} 2x' sizes={{.v}}>\n"
    "<img srcset={{.v}}><link rel=preload imagesrcset=\"{{.list}}, {{.v}}\">\n"
    "<title>{{.v}}</title>\n"
    "<textarea>{{.v}}</textarea>\n"
    "<!-- {{.v}} -->\n"
    "<script>var s = {{.v}}; var t = \"{{.v}}\"; var u = '{{.v}}'; var w = `{{.v}}`; /* {{.v}} */</script>\n"
    "<script>var l = `${ {{.v}} }-{{.v}}-${ {a: `${ {{.v}} }`}.a }`;</script>\n"
    "<button onclick=\"f({{.v}}, '{{.v}}')\">b</button>\n"
    "<style>p { color: {{.v}}; } .a { background: url(\"{{.v}}\"); } .b::after { content: '{{.v}}'; }</style>\n"
    "<div style=\"color: {{.v}}\" data-x=\"{{.v}}\" class={{.v}}>{{printf \"%s|%q\" .v .v}}</div>\n"
    "<input value=\"{{.v}}\" {{if .v}}checked{{end}}>\n"
    "{{range $i, $c := .list}}<li title=\"{{$c}}\">{{$c}}{{$.v}}</li>{{end}}\n";

// Parsed and finalized once, then only rendered through a const reference. The page is fixed, so a
// failure here is a fault of the engine or of kContexts, not of the input.
const html::TemplateSet& ContextSet() {
  static const html::TemplateSet set = [] {
    html::TemplateSet s("{{", "}}", Functions());
    if (!s.parse("page", kContexts) || !s.finalize()) std::abort();
    return s;
  }();
  return set;
}

std::size_t Count(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// The list has two entries whatever the value is, so the range loop emits the same page markup
// each time and the counts stay comparable. A failed rendering aborts: no text value may make this
// page fail.
std::string RenderValue(std::string_view value) {
  html::ViewData data;
  data.set("v", html::Value(value));
  data.set("list", html::Value(std::vector<html::Value>{html::Value(value), html::Value(value)}));
  std::string out;
  if (!ContextSet().render(out, "page", data)) std::abort();
  return out;
}

void FuzzValue(std::string_view value) {
  // The baseline is rendered on the first call only.
  static const std::string harmless = RenderValue("x");
  const std::string out = RenderValue(value);
  // A backquote is plain text to HTML; it matters only where the escaper
  // quotes it anyway (unquoted attributes, scripts), so it is not counted.
  for (char c : {'<', '>', '"', '\''}) {
    // If the value "<b>" came through raw in one place, the count of "<" would be one above the
    // baseline. Equality also catches the opposite case, where markup of the page itself is lost.
    if (Count(out, c) != Count(harmless, c)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The size test above keeps size - 1 from wrapping round to a huge length.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    FuzzValue(rest);
  } else {
    FuzzTemplate(rest);
  }
  return 0;
}
