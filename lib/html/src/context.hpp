#pragma once
// Where in an HTML document a point of a template lies. The escaping pass
// carries one Context through the literal text of a template; the Context
// before each action decides how the action's value is escaped. The default
// value is the start of an HTML document: plain text.

#include <array>
#include <cstdint>
#include <string>

namespace html::detail {

enum class State : std::uint8_t {
  text,             // <p>here</p>
  tagName,          // <di (the name is not complete yet)
  tag,              // <div here>
  attrName,         // <div cla
  afterName,        // <div class here
  beforeValue,      // <div class=here
  htmlComment,      // <!-- here -->
  rcdata,           // <title>here</title>
  attr,             // <div class="here">
  url,              // <a href="here">
  srcset,           // <img srcset="here">, <img srcset="/a.jpg here">
  js,               // <script>here</script>, <a onclick="here">, <script>`${here}`</script>
  jsDqString,       // <script>"here"</script>
  jsSqString,       // <script>'here'</script>
  jsBqString,       // <script>`here`</script>, <script>`${a}here`</script>
  jsRegexp,         // <script>/here/</script>
  jsBlockComment,   // <script>/* here */</script>
  jsLineComment,    // <script>// here</script>
  css,              // <style>here</style>, <div style="here">
  cssDqString,      // <style>a { font-family: "here" }</style>
  cssSqString,      // <style>a { font-family: 'here' }</style>
  cssDqUrl,         // <style>a { background: url("here") }</style>
  cssSqUrl,         // <style>a { background: url('here') }</style>
  cssUrl,           // <style>a { background: url(here) }</style>
  cssBlockComment,  // <style>/* here */</style>
};

// What ends the attribute value we are in.
enum class Delim : std::uint8_t { none, doubleQuote, singleQuote, spaceOrTagEnd };

// Where in a URL: before anything, in scheme/host/path, in query/fragment,
// or unknown after branches that disagree.
enum class UrlPart : std::uint8_t { none, preQuery, queryOrFrag, unknown };

// Where in a srcset list: where a candidate may start (before its address,
// or after a comma), inside its address, or in its descriptor.
enum class SrcsetPart : std::uint8_t { candidate, url, descriptor };

// Whether a '/' in JS would start a regular expression or divide.
enum class JsCtx : std::uint8_t { regexp, divOp, unknown };

// The kind of value of the attribute being written.
enum class AttrKind : std::uint8_t { none, script, style, url, srcset };

// Elements whose content is not ordinary HTML.
enum class Element : std::uint8_t { none, script, style, textarea, title };

// How deep `${` substitutions of JS template literals may nest: `${`${`${`${here}`}`}`}`.
inline constexpr std::size_t kMaxSubstitutions = 4;

struct Context {
  State state = State::text;
  Delim delim = Delim::none;
  UrlPart urlPart = UrlPart::none;
  // In State::srcset; inside a candidate's address urlPart tells its part.
  SrcsetPart srcsetPart = SrcsetPart::candidate;
  JsCtx jsCtx = JsCtx::regexp;
  AttrKind attr = AttrKind::none;
  Element element = Element::none;
  // The `${` substitutions we are inside, and for each the braces opened in it
  // and not yet closed: the `}` that ends a substitution is the first one that
  // closes no brace of its own, as in `${ {a: 1}.a }`. Entries past
  // `substitutions` stay 0 so that equal places compare equal.
  std::uint8_t substitutions = 0;
  std::array<std::uint8_t, kMaxSubstitutions> braces{};
  bool operator==(const Context&) const = default;
};

// For messages: "{js jsDqString delim=doubleQuote ...}".
std::string describe(const Context& c);

}  // namespace html::detail
