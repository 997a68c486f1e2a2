/*
 * Exercises the template language and the life of a template set: parsing, finalizing, rendering,
 * layouts and sharing between threads. Tables of small templates go through renderOne, which uses
 * a new set for each one, and compare the output or the whole error message. The other tests drive
 * a set by hand, because they need several templates in it or look at the state between steps. A
 * set has to be finalized after parsing and before rendering, and several tests rely on which of
 * those steps reports an error.
 */
#include "html/template_set.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"

namespace html::testing {
namespace {

// Has no value of its own, unlike rows that test escaping: all templates in this table read the
// shared sample data.
struct LanguageCase {
  const char* name;
  const char* text;
  const char* want;
};

// Output still passes through HTML escaping, so printf "%q" gives &#34;a&#34; rather than plain
// quotes. "and" and "or" return one of their operands, not a bool: {{or 0 "" "x"}} prints x and
// {{and 1 0}} prints 0. "print" puts a space only between two operands that are both not text, so
// 1 2 "a" 3 gives "1 2a3". Maps are walked in key order whatever order they were filled in. A trim
// marker removes whitespace up to the next visible character, newlines included.
const LanguageCase languageCases[] = {
    {"plain text", "just <p>text</p>", "just <p>text</p>"},
    {"key", "{{.title}}", "Hello"},
    {"root", "{{with .article}}{{$.title}}{{end}}", "Hello"},
    {"record field", "{{.article.ID}} {{.article.Rating}} {{.article.Published}}", "7 4.5 true"},
    {"nested record", "{{.article.Main.Title}}", "Nine"},
    {"date parts", "{{.when.Year}}-{{.when.Month}}-{{.when.Day}} {{.when.Hour}}:{{.when.Minute}}", "2024-1-31 10:5"},
    {"date printed", "{{.when}}", "2024-01-31 10:05:00"},
    {"missing key is nothing", "[{{.absent}}]", "[]"},
    {"if else", "{{if .yes}}y{{else}}n{{end}}{{if .no}}y{{else}}n{{end}}", "yn"},
    {"else if chain", "{{if .zero}}a{{else if .empty}}b{{else if .n}}c{{else}}d{{end}}", "c"},
    {"falsy values", "{{if or .zero .empty .nothing .emptyList .no 0.0}}t{{else}}f{{end}}", "f"},
    {"truthy values", "{{if and .n .title .list .article .when .pi}}t{{else}}f{{end}}", "t"},
    {"range with index", "{{range $i, $e := .list}}{{$i}}={{$e}};{{end}}", "0=1;1=2;2=3;"},
    {"range one variable", "{{range $e := .list}}{{$e}}{{end}}", "123"},
    {"range dot", "{{range .articles}}{{.Title}},{{end}}", "One,Two,"},
    {"range map in key order", "{{range $k, $v := .map}}{{$k}}{{$v}}{{end}}", "a1b2"},
    {"range integer-keyed map", "{{range $k, $v := .article.Tags}}{{$k}}:{{$v}} {{end}}", "3:true 5:false "},
    {"range else", "{{range .emptyList}}x{{else}}none{{end}}{{range .nothing}}x{{else}}none{{end}}", "nonenone"},
    {"with", "{{with .article}}{{.Title}}{{end}}{{with .nothing}}x{{else}}no{{end}}", "Seven &lt;b&gt;no"},
    {"variables", "{{$x := 1}}{{$x = 2}}{{$x}}{{$t := .title}}{{range .list}}{{$t}}{{end}}", "2HelloHelloHello"},
    {"variable in if", "{{if $a := .article}}{{$a.ID}}{{end}}", "7"},
    {"trim markers", "a  {{- .title -}}  \n b", "aHellob"},
    {"comments", "a{{/* note */}}b {{- /* trimmed */ -}} c", "abc"},
    {"pipeline", "{{.title | printf \"%s!\"}}", "Hello!"},
    {"pipeline into user function", "{{.n | twice | twice}}", "12"},
    {"parenthesised", "{{printf \"%d\" (len .list)}} {{(index .articles 1).Title}}", "3 Two"},
    {"len", "{{len .title}} {{len .map}} {{len .article.Tags}}", "5 2 2"},
    {"index", "{{index .list 1}} {{index .map \"b\"}} {{index .article.Tags 3}} [{{index .map \"zz\"}}]",
     "2 2 true []"},
    {"not and or", "{{not .yes}} {{and 1 0}} {{or 0 \"\" \"x\"}} {{and 1 2}}", "false 0 x 2"},
    {"comparisons",
     "{{eq .n 3}} {{eq .title \"x\" \"Hello\"}} {{ne 1 2}} {{lt 1 2}} {{le 2 2}} {{gt 1 2}} {{ge 3.5 2}}",
     "true true true true true false true"},
    {"compare text order", "{{lt \"a\" \"b\"}} {{eq .nothing nil}}", "true true"},
    {"printf verbs", "{{printf \"%s|%d|%v|%.2f|%x|%%|%5d|%-3s|%05d|%t\" \"a\" 42 .list 3.14159 255 7 \"b\" 42 true}}",
     "a|42|[1 2 3]|3.14|ff|%|    7|b  |00042|true"},
    {"printf quote", "{{printf \"%q\" \"a\"}}", "&#34;a&#34;"},
    {"print", "{{print 1 2 \"a\" 3}}", "1 2a3"},
    {"literals", "{{\"a\\u0041\"}} {{`raw\\n`}} {{1.5}} {{-3}} {{true}} {{0x1F}}", "aA raw\\n 1.5 -3 true 31"},
    {"define and template", "{{define \"t2\"}}[{{.}}]{{end}}{{template \"t2\" .title}}", "[Hello]"},
    {"template without data", "{{define \"t2\"}}[{{.}}]{{end}}{{template \"t2\"}}", "[]"},
    {"block", "{{block \"b\" .n}}({{.}}){{end}}", "(3)"},
    {"function as argument", "{{printf \"%d\" (twice 2)}}", "4"},
    {"trusted html", "{{.html}} {{noescape \"<i>x</i>\"}}", "<b>bold</b> <i>x</i>"},
    {"escaped text", "{{.article.Title}}", "Seven &lt;b&gt;"},
};

TEST(TemplateLanguage, Table) {
  // Built once for the whole table; rendering takes it as const, so no row can change what the
  // next one sees.
  const ViewData data = sampleData();
  for (const auto& c : languageCases) {
    auto out = renderOne(c.text, data);
    // Ends the test at the first row that fails to load or render, while a wrong output below is
    // recorded and the loop goes on.
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message;
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

// The three results are 202, 156 and 308 characters long, so formatting into a small fixed buffer
// would cut them short. The "|" in the format separates them for the checks.
TEST(TemplateLanguage, PrintfKeepsLongNumbersWhole) {
  auto out = renderOne("{{printf \"%.200f|%.150e|%f\" 0.5 0.5 1e300}}", sampleData());
  ASSERT_TRUE(out.has_value()) << out.error().message;
  const std::size_t bar = out->find('|');
  // 0.5 is exact in binary, so the other 199 of the 200 decimals are zeros.
  EXPECT_EQ(out->substr(0, bar), "0.5" + std::string(199, '0'));
  const std::string rest = out->substr(bar + 1);
  // 0.5 is 5e-01 in exponent form, with 150 zeros after the point.
  EXPECT_EQ(rest.substr(0, rest.find('|')), "5." + std::string(150, '0') + "e-01");
  // Only the length is checked, because the digits of 1e300 are not all zeros: a double holds just
  // the nearest binary value.
  EXPECT_EQ(rest.substr(rest.find('|') + 1).size(), 301u + 7u);  // 1e300 has 301 digits, then ".000000"
}

// Serves both error tables. The want text includes the template name and line, so moving a newline
// in a row's template changes the expected message.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* want;  // the whole error message
};

const ErrorCase loadErrors[] = {
    {"unclosed action", "a\n{{.x", "template: t:2: unclosed action"},
    {"missing end", "{{if .x}}\nbody\n", "template: t:3: unexpected EOF: missing {{end}} for if"},
    {"stray end", "x\n{{end}}", "template: t:2: unexpected {{end}}"},
    {"unknown function", "\n\n{{nofunc 1}}", "template: t:3: function \"nofunc\" not defined"},
    {"undefined variable", "{{$y}}", "template: t:1: undefined variable \"$y\""},
    {"variable out of scope", "{{if 1}}{{$v := 1}}{{end}}{{$v}}", "template: t:1: undefined variable \"$v\""},
    {"unclosed comment", "{{/* x }}", "template: t:1: unclosed comment"},
    {"define not at top", "{{if 1}}{{define \"x\"}}{{end}}{{end}}",
     "template: t:1: unexpected {{define}}: only allowed at the top level"},
    {"empty pipeline", "{{if}}x{{end}}", "template: t:1: missing value for if"},
    {"action in attribute name", "<a {{.x}}>", "template: t:1: action in a tag or attribute name {attrName}"},
    {"action in tag name", "<di{{.x}}>", "template: t:1: action in a tag or attribute name {tagName}"},
    {"branches differ", "{{if .x}}<a href=\"{{end}}",
     "template: t:1: {{if}} branches end in different contexts: {url delim=doubleQuote attr=url}, {text}"},
    {"ambiguous url part", "<a href=\"{{if .x}}/a?b{{else}}/c{{end}}{{.y}}\">",
     "template: t:1: action in an ambiguous part of a URL {url delim=doubleQuote urlPart=unknown attr=url}"},
    {"range changes context", "{{range .x}}<a title=\"{{end}}",
     "template: t:1: {{range}} loop body ends in a different context: {text} then {attr delim=doubleQuote}"},
    {"template in script", "{{define \"u\"}}x{{end}}<script>{{template \"u\"}}</script>",
     "template: t:1: template \"u\" called in {js element=script}; only HTML text is supported"},
    {"missing template", "\n{{template \"missing\"}}", "template: t:2: no such template \"missing\""},
    {"template literals nested too deeply", "<script>`${`${`${`${`${1}`}`}`}`}`</script>",
     "template: t:1: JS template literals nested too deeply"},
    {"branch ends inside a substitution", "<script>`${ {{if .x}}}`{{end}} `</script>",
     "template: t:1: {{if}} branches end in different contexts: {js jsCtx=divOp element=script}, "
     "{js substitutions=1 element=script}"},
    {"ambiguous slash", "<script>{{if .x}}a{{else}}({{end}}/x/</script>",
     "template: t:1: '/' could start a division or a regular expression here"},
};

// renderOne doesn't say which step failed, so it is the exact message that shows the template was
// refused at load: these have no "executing" part.
TEST(TemplateLoad, ErrorsNameTemplateAndLine) {
  for (const auto& c : loadErrors) {
    auto out = renderOne(c.text, sampleData());
    // If a row renders after all, its output is printed, which shows how the bad template was
    // understood.
    ASSERT_FALSE(out.has_value()) << c.name << " rendered " << *out;
    EXPECT_EQ(out.error().message, c.want) << c.name;
  }
}

// These templates load, then fail on the values they meet, and the message adds which template was
// executing. The two names can differ: in the recursion row the text belongs to "t" but the
// running template is "r". {{twice}} without arguments gets past loading because the function
// itself checks its argument count.
const ErrorCase renderErrors[] = {
    {"user function refuses", "ok\n{{twice}}", "template: t:2: executing \"t\": error calling twice: want one integer"},
    {"builtin arg count", "{{len 1 2}}",
     "template: t:1: executing \"t\": error calling len: wrong number of args for len: want 1 got 2"},
    {"field of text", "{{.title.Foo}}", "template: t:1: executing \"t\": can't evaluate field Foo in type text"},
    {"missing record field", "{{.article.Nope}}",
     "template: t:1: executing \"t\": can't evaluate field Nope in type html::testing::Article"},
    {"field of nothing", "{{.nothing.X}}", "template: t:1: executing \"t\": nil pointer evaluating field X"},
    {"argument to non-function", "{{.title 1}}",
     "template: t:1: executing \"t\": can't give argument to a non-function"},
    {"range over text", "{{range .title}}{{end}}", "template: t:1: executing \"t\": range can't iterate over text"},
    {"incomparable", "{{lt .yes .no}}",
     "template: t:1: executing \"t\": error calling lt: invalid type for comparison: bool"},
    {"embed outside a layout", "{{embed}}",
     "template: t:1: executing \"t\": error calling embed: layout called unexpectedly."},
    {"recursion cap", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
     "template: t:1: executing \"r\": exceeded maximum template depth (200)"},
};

TEST(TemplateRender, FailuresNameTemplateAndLine) {
  for (const auto& c : renderErrors) {
    auto out = renderOne(c.text, sampleData());
    ASSERT_FALSE(out.has_value()) << c.name << " rendered " << *out;
    EXPECT_EQ(out.error().message, c.want) << c.name;
  }
}

// The failing action is in a template defined under another name and called from the page. The
// error must point to the text where the action is written, not to the caller.
TEST(TemplateRender, ErrorsInCalledTemplatesNameThatFile) {
  TemplateSet set("{{", "}}", sampleFunctions());
  ASSERT_TRUE(set.parse("parts", "{{define \"p\"}}\n\n{{.x.y}}{{end}}"));
  ASSERT_TRUE(set.parse("page", "{{template \"p\" .}}"));
  ASSERT_TRUE(set.finalize());
  std::string out;
  // x is an integer, so .x succeeds and the further .y is what fails.
  auto status = set.render(out, "page", ViewData{{"x", 1}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "template: parts:3: executing \"p\": can't evaluate field y in type int");
}

// One bad template must not take down the others in its set. The test has one failure in parsing
// and one in finalizing, and afterwards renders the template that was there before both.
TEST(TemplateSet, EarlierTemplatesSurviveLaterFailures) {
  TemplateSet set("{{", "}}", sampleFunctions());
  ASSERT_TRUE(set.parse("good", "<p>{{.title}}</p>"));
  // Parsing succeeds because it only checks the template syntax. That the action stands in an
  // attribute name is found when the set is finalized.
  ASSERT_TRUE(set.parse("unsafe", "<a {{.title}}>"));
  EXPECT_FALSE(set.parse("broken", "{{if}}"));
  // A template that failed to parse is not registered, so it can't add an error of its own to
  // finalize below.
  EXPECT_FALSE(set.has("broken"));
  EXPECT_TRUE(set.has("unsafe"));
  // Fails as a whole, yet leaves the set usable for the templates that passed.
  auto finalized = set.finalize();
  ASSERT_FALSE(finalized);
  EXPECT_EQ(finalized.error().message, "template: unsafe:1: action in a tag or attribute name {attrName}");

  std::string out;
  ASSERT_TRUE(set.render(out, "good", sampleData()));
  EXPECT_EQ(out, "<p>Hello</p>");
  // Without this the output of "good" would still be in the string and the check for an empty
  // result below would mean nothing.
  out.clear();
  EXPECT_FALSE(set.render(out, "unsafe", sampleData()));
  EXPECT_EQ(out, "");  // refused before executing anything
  // An unknown name is an error, not empty output.
  EXPECT_FALSE(set.render(out, "nope", sampleData()));
}

// Even plain text with no actions is refused, so rendering depends on the finalize step and not on
// whether there was anything to escape.
TEST(TemplateSet, RenderBeforeFinalizeFails) {
  TemplateSet set("{{", "}}", {});
  ASSERT_TRUE(set.parse("t", "x"));
  std::string out;
  EXPECT_FALSE(set.render(out, "t", ViewData{}));
}

// With other delimiters "{{x}}" is ordinary text. Under the usual ones it would be a call to an
// unknown function and fail to load. The value is still escaped, so the delimiters change only
// where actions are found.
TEST(TemplateSet, OtherDelimiters) {
  TemplateSet set("[[", "]]", {});
  ASSERT_TRUE(set.parse("t", "{{x}} [[.a]]"));
  ASSERT_TRUE(set.finalize());
  std::string out;
  ASSERT_TRUE(set.render(out, "t", ViewData{{"a", "<"}}));
  EXPECT_EQ(out, "{{x}} &lt;");
}

// Returns a finalized set with one layout, its footer and two pages. EXPECT is used instead of
// ASSERT because a fatal assertion returns without a value, which doesn't compile in a function
// that has one to return.
TemplateSet layoutSet() {
  TemplateSet set("{{", "}}", sampleFunctions());
  // Calls "footer" before any template of that name exists. That works because names are looked up
  // across the whole set later, so the parse order of the files doesn't matter.
  EXPECT_TRUE(
      set.parse("_layout", "<html><title>{{.title}}</title>\n<main>{{embed}}</main>{{template \"footer\" .}}</html>"));
  EXPECT_TRUE(set.parse("parts", "{{define \"footer\"}}<footer>{{.n}}</footer>{{end}}"));
  EXPECT_TRUE(set.parse("index", "{{range .articles}}<a href=\"{{.URL}}\">{{.Title}}</a>{{end}}"));
  // Loads without complaint, since {{embed}} stands in HTML text. It fails only when it is
  // rendered as a page.
  EXPECT_TRUE(set.parse("nested", "{{embed}}"));
  EXPECT_TRUE(set.finalize());
  return set;
}

// Layout and page get the same data: the title and the footer's n are read by the layout's side,
// the articles by the page. The page's markup arrives unescaped at {{embed}}, while its values
// were escaped as it rendered.
TEST(TemplateLayout, PageGoesWhereTheLayoutEmbedsIt) {
  const TemplateSet set = layoutSet();
  std::string out;
  ASSERT_TRUE(set.renderInLayout(out, "_layout", "index", sampleData()));
  EXPECT_EQ(out,
            "<html><title>Hello</title>\n<main><a href=\"/a/1\">One</a><a href=\"/a/2\">Two</a></main>"
            "<footer>3</footer></html>");
}

TEST(TemplateLayout, PageCannotEmbedItselfAndPlainRenderHasNoPage) {
  const TemplateSet set = layoutSet();
  std::string out;
  // While the page runs, {{embed}} no longer stands for a page, so the call goes to the registered
  // function and its error comes back. Otherwise the page would insert itself without end.
  auto status = set.renderInLayout(out, "_layout", "nested", sampleData());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "template: nested:1: executing \"nested\": error calling embed: layout called unexpectedly.");
  // The layout is an ordinary template, but rendered alone it has no page to insert.
  EXPECT_FALSE(set.render(out, "_layout", sampleData()));
  // The layout name comes before the page name. This call has an unknown page and the next an
  // unknown layout, and both must fail.
  EXPECT_FALSE(set.renderInLayout(out, "_layout", "missing", sampleData()));
  EXPECT_FALSE(set.renderInLayout(out, "missing", "index", sampleData()));
}

// A page is finished markup, so it has no valid form inside an attribute value. The position is
// known without any data, which is why finalize can refuse it before a page is chosen.
TEST(TemplateLayout, EmbedOutsideTextIsALoadError) {
  TemplateSet set("{{", "}}", sampleFunctions());
  ASSERT_TRUE(set.parse("l", "<a title=\"{{embed}}\">"));
  auto status = set.finalize();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "template: l:1: the page can only be inserted in HTML text, not in {attr delim=doubleQuote}");
}

// The fourth constructor argument replaces "embed" as the word that inserts the page. No functions
// are registered here, yet {{content}} parses, so the word is known to the set itself. Without a
// page there is also no function to fall back on, and rendering fails.
TEST(TemplateLayout, WithoutRegisteredFunctionOutsideLayoutFails) {
  TemplateSet set("{{", "}}", {}, "content");
  ASSERT_TRUE(set.parse("l", "[{{content}}]"));
  ASSERT_TRUE(set.parse("p", "page"));
  ASSERT_TRUE(set.finalize());
  std::string out;
  ASSERT_TRUE(set.renderInLayout(out, "l", "p", ViewData{}));
  EXPECT_EQ(out, "[page]");
  EXPECT_FALSE(set.render(out, "l", ViewData{}));
}

// One finalized set and one data object are read by eight threads at once, 2400 renders in all.
// Rendering must therefore not write to either of them.
TEST(TemplateRender, ManyThreadsShareOneViewData) {
  const TemplateSet set = layoutSet();
  const ViewData data = sampleData();
  std::string expected;
  // Rendered before the threads start, so the reference result comes from a run without
  // concurrency.
  ASSERT_TRUE(set.renderInLayout(expected, "_layout", "index", data));
  constexpr int threads = 8, rounds = 300;
  // One counter per thread, so no two threads write the same element and no lock is needed. A
  // vector<bool> would not do here, because its neighbouring elements can share a byte.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference, which holds only because the threads are joined before those
    // variables go out of scope.
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        std::string out;
        // A failed render counts as a mismatch without looking at its output.
        if (!set.renderInLayout(out, "_layout", "index", data) || out != expected) ++mismatches[t];
      }
    });
  }
  // Has to finish before the counters are read, as joining is what makes the threads' writes
  // visible here.
  for (auto& w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace html::testing
