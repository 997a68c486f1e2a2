// Hostile values in every context a template can print into.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "html/image_candidate.hpp"

namespace html::testing {
namespace {

// A row binds one value to "x", renders its template text and states the exact output. Rows are
// brace-initialised by position, so the field order here is the column order of the whole table.
// Swapping name, text or want would still compile, since all three are const char*.
struct EscapeCase {
  // Appears only in failure messages. One test walks the whole table, so this is what tells a
  // reader which row broke. Nothing checks that names are unique.
  const char* name;
  // Parsed as a template set of its own, so a row can't see templates defined by another row.
  // Besides {{.x}} it may read {{.y}}, which the test fixes to one word for the rows that need a
  // value printed just before x.
  const char* text;
  // Held as a Value rather than text because the type takes part in choosing the escaping. In HTML
  // text the string "<b>" would be escaped while TrustedHtml passes through. In a script the
  // number 42 prints bare with a space on each side, a string prints as a quoted literal, and an
  // empty Value() prints null.
  Value x;
  // Compared as a C string, so an expected output can't contain a NUL byte. The NUL row doesn't
  // need one: it expects the three bytes EF BF BD, the UTF-8 replacement character, in the NUL's
  // place. Its literal is split in two because "\xBDb" would take the b as another hex digit.
  const char* want;
};

const std::string scriptBreakout = "</script><script>alert(1)</script>";

// Builds a list whose addresses and descriptors are already separate, unlike text that has to be
// split at commas. The comma in "/c,d.jpg?x=1&y" therefore stays inside its address as %2C, while
// the text "data:image/png,x 1x" is cut into two candidates. A descriptor holding a comma, such as
// "1x, /c.jpg 2x", turns its whole candidate into #unsafe instead of adding another one.
Value candidates(std::vector<ImageCandidate> list) { return Value::list(std::move(list)); }

// The same value gets a different result depending on where it lands. At the start of an href,
// "javascript:alert(1)" could set the scheme and becomes #unsafe. After "/tag/" it is only part of
// a path, so it stays and just its parentheses are encoded. After "?q=" the separators go too:
// "a&b=c d" becomes a%26b%3Dc%20d. A value can also finish a scheme begun by an earlier one: y
// prints javascript, so ":alert(1)" is replaced and the output is javascript#unsafe. In comments
// the value is dropped, and the spaces around it remain.
const EscapeCase escapeCases[] = {
    // HTML text and RCDATA
    {"text", "<p>{{.x}}</p>", "<script>alert('x')</script>&\"",
     "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#34;</p>"},
    {"text NUL", "{{.x}}", std::string("a\0b", 3),
     "a\xEF\xBF\xBD"
     "b"},
    {"text keeps UTF-8", "{{.x}}", "Привет", "Привет"},
    {"trusted in text", "<div>{{.x}}</div>", TrustedHtml{"<b>x</b>"}, "<div><b>x</b></div>"},
    {"trusted in attribute", "<a title=\"{{.x}}\">", TrustedHtml{"<b>\"</b>"},
     "<a title=\"&lt;b&gt;&#34;&lt;/b&gt;\">"},
    {"title", "<title>{{.x}}</title>", "</title><script>", "<title>&lt;/title&gt;&lt;script&gt;</title>"},
    {"trusted in title", "<title>{{.x}}</title>", TrustedHtml{"<b>"}, "<title>&lt;b&gt;</title>"},
    {"textarea", "<textarea>{{.x}}</textarea>", "</textarea>x", "<textarea>&lt;/textarea&gt;x</textarea>"},
    {"html comment", "<!-- {{.x}} -->", "--><script>", "<!--  -->"},
    {"after a tag", "<p class=a>{{.x}}", "<", "<p class=a>&lt;"},
    // plain attributes
    {"double quoted attr", "<a title=\"{{.x}}\">", "\" onmouseover=\"alert(1)",
     "<a title=\"&#34; onmouseover=&#34;alert(1)\">"},
    {"single quoted attr", "<a title='{{.x}}'>", "' onmouseover='alert(1)",
     "<a title='&#39; onmouseover=&#39;alert(1)'>"},
    {"unquoted attr", "<a title={{.x}}>", "a onmouseover=alert(1)", "<a title=a&#32;onmouseover&#61;alert(1)>"},
    {"unquoted after =", "<a title= {{.x}} class=b>", "x>y", "<a title= x&gt;y class=b>"},
    {"attr after valueless attr", "<input checked title=\"{{.x}}\">", "<", "<input checked title=\"&lt;\">"},
    {"conditional attribute", "<input {{if .x}}checked{{end}}>", true, "<input checked>"},
    // URLs
    {"url javascript", "<a href=\"{{.x}}\">", "javascript:alert(1)", "<a href=\"#unsafe\">"},
    {"url leading space", "<a href=\"{{.x}}\">", " JavaScript:alert(1)", "<a href=\"#unsafe\">"},
    {"url upper case", "<a href=\"{{.x}}\">", "JAVASCRIPT:alert(1)", "<a href=\"#unsafe\">"},
    {"url tab inside scheme", "<a href=\"{{.x}}\">", "java\tscript:alert(1)", "<a href=\"#unsafe\">"},
    {"url entity obfuscated", "<a href=\"{{.x}}\">", "jav&#x61;script:alert(1)", "<a href=\"#unsafe\">"},
    {"url entity colon", "<a href=\"{{.x}}\">", "javascript&#58;alert(1)",
     "<a href=\"javascript&amp;#58;alert%281%29\">"},
    {"url data", "<img src=\"{{.x}}\">", "data:text/html,<script>alert(1)</script>", "<img src=\"#unsafe\">"},
    {"url vbscript", "<a href='{{.x}}'>", "vbscript:msgbox", "<a href='#unsafe'>"},
    {"url unquoted", "<a href={{.x}}>", "javascript:alert(1)", "<a href=#unsafe>"},
    {"url unquoted keeps its value together", "<a href={{.x}}>", "/a b?c=d&e", "<a href=/a%20b?c&#61;d&amp;e>"},
    {"url http", "<a href=\"{{.x}}\">", "http://example.com/a b?q=<x>&r=1",
     "<a href=\"http://example.com/a%20b?q=%3Cx%3E&amp;r=1\">"},
    {"url https and mailto", "<a href=\"{{.x}}\">", "mailto:me@example.com", "<a href=\"mailto:me@example.com\">"},
    {"url relative with colon later", "<a href=\"{{.x}}\">", "/a:b", "<a href=\"/a:b\">"},
    {"url quote breakout", "<a href=\"{{.x}}\">", "/\" onclick=\"alert(1)",
     "<a href=\"/%22%20onclick=%22alert%281%29\">"},
    {"url in path", "<a href=\"/tag/{{.x}}\">", "javascript:alert(1)", "<a href=\"/tag/javascript:alert%281%29\">"},
    {"url in query", "<a href=\"/search?q={{.x}}\">", "a&b=c d", "<a href=\"/search?q=a%26b%3Dc%20d\">"},
    {"url second value still filtered", "<a href=\"{{.y}}{{.x}}\">", ":alert(1)", "<a href=\"javascript#unsafe\">"},
    {"url-like custom attribute", "<div data-src=\"{{.x}}\">", "javascript:x", "<div data-src=\"#unsafe\">"},
    {"formaction", "<button formaction=\"{{.x}}\">", "javascript:x", "<button formaction=\"#unsafe\">"},
    // srcset lists: every candidate's address checked and escaped, descriptors validated
    {"srcset list as text", "<img srcset=\"{{.x}}\">", " /a.jpg  480w ,/b.jpg 1.5x,, /c.jpg",
     "<img srcset=\"/a.jpg 480w, /b.jpg 1.5x, /c.jpg\">"},
    {"srcset javascript", "<img srcset=\"{{.x}}\">", "javascript:alert(1) 480w", "<img srcset=\"#unsafe\">"},
    {"srcset second candidate checked", "<img srcset=\"{{.x}}\">", "/a.jpg 480w, JavaScript:alert(1) 960w",
     "<img srcset=\"/a.jpg 480w, #unsafe\">"},
    {"srcset descriptor breakout", "<img srcset=\"{{.x}}\">", "/a.jpg 480w\" onerror=\"alert(1)",
     "<img srcset=\"#unsafe\">"},
    {"srcset descriptors", "<img srcset=\"{{.x}}\">", "/a.jpg 0w, /b.jpg 480, /c.jpg 2x 480w, /d.jpg .5x",
     "<img srcset=\"#unsafe, #unsafe, #unsafe, /d.jpg .5x\">"},
    {"srcset quote in address", "<img srcset='{{.x}}'>", "/a'.jpg 1x", "<img srcset='/a%27.jpg 1x'>"},
    {"srcset unquoted", "<img srcset={{.x}}>", "/a.jpg 480w, /b.jpg 960w",
     "<img srcset=/a.jpg&#32;480w,&#32;/b.jpg&#32;960w>"},
    {"srcset typed list", "<img srcset=\"{{.x}}\">",
     candidates({{"/a b.jpg", "480w"}, {"/c,d.jpg?x=1&y", "960w"}, {"/e\".jpg", ""}}),
     "<img srcset=\"/a%20b.jpg 480w, /c%2Cd.jpg?x=1&amp;y 960w, /e%22.jpg\">"},
    {"srcset typed list hostile", "<img srcset=\"{{.x}}\">",
     candidates({{"/a.jpg", "480w"}, {"javascript:alert(1)", "960w"}, {"/b.jpg", "1x, /c.jpg 2x"}}),
     "<img srcset=\"/a.jpg 480w, #unsafe, #unsafe\">"},
    {"srcset empty typed list", "<img srcset=\"{{.x}}\">", candidates({}), "<img srcset=\"\">"},
    {"imagesrcset, a data address split at its comma", "<link rel=preload imagesrcset=\"{{.x}}\">",
     "data:image/png,x 1x", "<link rel=preload imagesrcset=\"#unsafe, x 1x\">"},
    {"custom srcset attribute", "<img data-srcset=\"{{.x}}\">", "/a.jpg 1x, vbscript:x 2x",
     "<img data-srcset=\"/a.jpg 1x, #unsafe\">"},
    {"srcset value in an address", "<img srcset=\"/m/{{.x}} 480w\">", "a b,c.jpg 1x",
     "<img srcset=\"/m/a%20b%2Cc.jpg%201x 480w\">"},
    {"srcset value in a query", "<img srcset=\"/a.jpg?v={{.x}} 1x\">", "1, /b.jpg 2x",
     "<img srcset=\"/a.jpg?v=1%2C%20%2Fb.jpg%202x 1x\">"},
    {"srcset value after a comma", "<img srcset=\"/a.jpg 1x, {{.x}} 2x\">", "javascript:alert(1)",
     "<img srcset=\"/a.jpg 1x, #unsafe 2x\">"},
    {"srcset second value in an address", "<img srcset=\"{{.y}}{{.x}} 1x\">", ":alert(1)",
     "<img srcset=\"javascript#unsafe 1x\">"},
    {"srcset descriptor value", "<img srcset=\"/a.jpg {{.x}}w\">", 480, "<img srcset=\"/a.jpg 480w\">"},
    {"srcset descriptor breakout value", "<img srcset=\"/a.jpg {{.x}}w\">", "1w, javascript:alert(1) 2",
     "<img srcset=\"/a.jpg unsafew\">"},
    {"sizes is text", "<img sizes=\"{{.x}}\">", "(min-width: 64em) calc(100vw - 2rem), 92vw\"",
     "<img sizes=\"(min-width: 64em) calc(100vw - 2rem), 92vw&#34;\">"},
    {"src beside srcset stays one address", "<img srcset=\"/a.jpg 1x\" src=\"{{.x}}\">", "/a b.jpg 1x",
     "<img srcset=\"/a.jpg 1x\" src=\"/a%20b.jpg%201x\">"},
    // scripts and event handlers
    {"script value", "<script>var s = {{.x}};</script>", scriptBreakout,
     "<script>var s = \"\\u003c\\/script\\u003e\\u003cscript\\u003ealert(1)\\u003c\\/script\\u003e\";</script>"},
    {"script number", "<script>var n = {{.x}};</script>", 42, "<script>var n =  42 ;</script>"},
    {"script nothing", "<script>var n = {{.x}};</script>", Value(), "<script>var n =  null ;</script>"},
    {"script list", "<script>var l = {{.x}};</script>", Value(std::vector<Value>{1, "a"}),
     "<script>var l = [ 1 ,\"a\"];</script>"},
    {"script record", "<script>var p = {{.x}};</script>", Value::record(Preview{1, "/u", "<T>", ""}),
     "<script>var p = {\"ID\": 1 ,\"URL\":\"\\/u\",\"Title\":\"\\u003cT\\u003e\",\"PreviewText\":\"\"};</script>"},
    {"script double quoted string", "<script>var s = \"{{.x}}\";</script>", "\"+alert(1)+\"",
     "<script>var s = \"\\u0022+alert(1)+\\u0022\";</script>"},
    {"script single quoted string", "<script>var s = '{{.x}}';</script>", "'; alert(1); '",
     "<script>var s = '\\u0027; alert(1); \\u0027';</script>"},
    {"script template literal", "<script>var s = `{{.x}}`;</script>", "`${alert(1)}`",
     "<script>var s = `\\u0060\\u0024\\u007balert(1)}\\u0060`;</script>"},
    {"template literal substitution", "<script>var s = `${ {{.x}} }`;</script>", "alert(1)",
     "<script>var s = `${ \"alert(1)\" }`;</script>"},
    {"template literal substitution breakout", "<script>var s = `${ {{.x}} }`;</script>", "} ${alert(1)} `",
     "<script>var s = `${ \"} \\u0024\\u007balert(1)} \\u0060\" }`;</script>"},
    {"template literal text after a substitution", "<script>var s = `${a}-{{.x}}`;</script>", "`+alert(1)+`",
     "<script>var s = `${a}-\\u0060+alert(1)+\\u0060`;</script>"},
    {"template literal dollar before a value", "<script>var s = `$\n{{- .x}}`;</script>", "{alert(1)}",
     "<script>var s = `$\\u007balert(1)}`;</script>"},
    {"template literal braces inside a substitution", "<script>var s = `${ {a: {{.x}}}.a }`;</script>", "b",
     "<script>var s = `${ {a: \"b\"}.a }`;</script>"},
    {"template literal nested", "<script>var s = `${ `b${ {{.x}} }c{{.x}}` }`;</script>", "x`",
     "<script>var s = `${ `b${ \"x\\u0060\" }cx\\u0060` }`;</script>"},
    {"template literal escaped backtick", "<script>var s = `\\``; var t = {{.x}};</script>", "alert(1)",
     "<script>var s = `\\``; var t = \"alert(1)\";</script>"},
    {"template literal in an event handler", "<a onclick=\"f(`${ {{.x}} }`)\">", "1",
     "<a onclick=\"f(`${ &#34;1&#34; }`)\">"},
    {"script line separators", "<script>var s = '{{.x}}';</script>", "a\u2028b\u2029c\nd",
     "<script>var s = 'a\\u2028b\\u2029c\\nd';</script>"},
    {"script regexp", "<script>var r = /{{.x}}/;</script>", "a.b/c", "<script>var r = /a\\.b\\/c/;</script>"},
    {"script regexp empty", "<script>var r = /{{.x}}/;</script>", "", "<script>var r = /(?:)/;</script>"},
    {"script after division", "<script>var r = a / {{.x}};</script>", 2, "<script>var r = a /  2 ;</script>"},
    {"script comment", "<script>// {{.x}}\nf()</script>", "\nalert(1)", "<script>// \nf()</script>"},
    {"script block comment", "<script>/* {{.x}} */</script>", "*/alert(1)", "<script>/*  */</script>"},
    {"text after script", "<script>var a = 1;</script><p>{{.x}}</p>", "<", "<script>var a = 1;</script><p>&lt;</p>"},
    {"script end tag letter case", "<SCRIPT>x</Script>{{.x}}", "<", "<SCRIPT>x</Script>&lt;"},
    {"onmouseover", "<a onmouseover=\"show({{.x}})\">", "\"); alert(1); (\"",
     "<a onmouseover=\"show(&#34;\\u0022); alert(1); (\\u0022&#34;)\">"},
    {"onclick unquoted", "<a onclick={{.x}}>", "a b", "<a onclick=&#34;a&#32;b&#34;>"},
    {"onclick string", "<a onclick=\"f('{{.x}}')\">", "');alert(1);('",
     "<a onclick=\"f('\\u0027);alert(1);(\\u0027')\">"},
    // CSS
    {"style element value", "<style>p { color: {{.x}}; }</style>", "red", "<style>p { color: red; }</style>"},
    {"style expression", "<style>p { width: {{.x}}; }</style>", "expression(alert(1))",
     "<style>p { width: unsafe; }</style>"},
    {"style breakout", "<style>p { color: {{.x}}; }</style>", "red; background: url(javascript:alert(1))",
     "<style>p { color: unsafe; }</style>"},
    {"style end tag", "<style>p { color: {{.x}}; }</style>", "</style><script>", "<style>p { color: unsafe; }</style>"},
    {"style attribute", "<p style=\"color: {{.x}}\">", "red;}", "<p style=\"color: unsafe\">"},
    {"style attribute safe", "<p style=\"margin: {{.x}}\">", "0 10px", "<p style=\"margin: 0 10px\">"},
    {"style string", "<style>p { font-family: \"{{.x}}\"; }</style>", "a\"b</style>",
     "<style>p { font-family: \"a\\22 b\\3c \\2f style\\3e \"; }</style>"},
    {"style url", "<p style=\"background: url({{.x}})\">", "javascript:alert(1)",
     "<p style=\"background: url(#unsafe)\">"},
    {"style quoted url", "<style>p { background: url('{{.x}}') }</style>", "/i.png",
     "<style>p { background: url('\\2f i.png') }</style>"},
    {"style comment", "<style>/* {{.x}} */</style>", "*/", "<style>/*  */</style>"},
};

// Script rows depend on how far the JavaScript before the value has been followed. Inside `${ }
// the text alert(1) becomes the quoted string "alert(1)", while back in the literal's own text it
// would print unquoted with backticks, "${" and the like escaped. After "a /" the slash is a
// division and 2 prints as a number, but in "/{{.x}}/" the value is regexp source, so "a.b/c"
// becomes a\.b\/c. An empty regexp value prints (?:), because // would start a comment.
TEST(Escaping, HostileValuesInEveryContext) {
  // By reference, so that walking the table doesn't copy the Value in each row.
  for (const auto& c : escapeCases) {
    // Built anew for each row so that x is the only thing that varies. The y entry is harmless
    // alone and matters only in front of ":alert(1)", where the two values together would spell a
    // script address.
    const ViewData data{{"x", c.x}, {"y", "javascript"}};
    // Load errors and render errors come back through the same result, so a row whose template is
    // refused at load shows up here just like one that fails while printing.
    auto out = renderOne(c.text, data);
    // Guards the dereference below. Being an ASSERT, it also leaves the test at the first row that
    // fails to render, so later rows are not run; the row name and the error message say where it
    // stopped.
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message;
    // Whole-string equality catches too much escaping as well as too little. The http row, for
    // example, wants the space as %20 but "?" and "=" left alone. Spacing counts too: in the CSS
    // string row the space in "\22 b" ends the hex escape, since b would otherwise be read as one
    // more digit. A mismatch doesn't stop the loop, so one run reports all the rows that differ.
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

// The rows of the table above mostly print in a straight line. Here the value sits inside a
// branch, a loop body or a called template, and its escaping must still follow from the markup
// around that construct.
TEST(Escaping, BranchesAndLoopsKeepTheirContext) {
  // x is non-empty text, so {{if .x}} takes its first branch and prints the unsafe url. The list
  // pairs an item that needs escaping with one that doesn't, so the loop rows show both results.
  const ViewData data{{"x", "<"}, {"list", Value(std::vector<Value>{"a&", "b"})}, {"url", "javascript:x"}};
  struct Case {
    // Doubles as the label in failure messages, since these rows have no name.
    const char* text;
    const char* want;
  };
  // In the first row both branches stay inside the quoted address, and no value follows {{end}}.
  // In the second, one item prints in an attribute and then in text, and the body returns to text
  // before the next pass. The script row enters its body after "[" the first time and after ","
  // later, and both places expect a value; the trailing comma in the output is the template's own.
  const Case cases[] = {
      {"<a href=\"{{if .x}}{{.url}}{{else}}/{{end}}\">", "<a href=\"#unsafe\">"},
      {"{{range .list}}<a title=\"{{.}}\">{{.}}</a>{{end}}", "<a title=\"a&amp;\">a&amp;</a><a title=\"b\">b</a>"},
      {"<script>var a = [{{range .list}}{{.}},{{end}}];</script>", "<script>var a = [\"a\\u0026\",\"b\",];</script>"},
      {"{{define \"cell\"}}<td>{{.}}</td>{{end}}<tr>{{range .list}}{{template \"cell\" .}}{{end}}</tr>",
       "<tr><td>a&amp;</td><td>b</td></tr>"},
  };
  // All rows share the one data object, which renderOne takes by const reference.
  for (const auto& c : cases) {
    auto out = renderOne(c.text, data);
    // Stops at the first row that fails to load or render, before the result is dereferenced.
    ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().message;
    EXPECT_EQ(*out, c.want) << c.text;
  }
}

}  // namespace
}  // namespace html::testing
