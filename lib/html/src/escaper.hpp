#pragma once
// Escapers turn a printed value into text that is safe at its place in the
// page. The escaping pass picks one Escaping per action; execution applies it
// while writing, in one pass and without intermediate strings.

#include <cstdint>
#include <string>
#include <string_view>

#include "html/value.hpp"

namespace html::detail {

enum class Encoder : std::uint8_t {
  none,              // not decided yet (set by the escaping pass)
  html,              // HTML text: entities; trusted HTML goes in raw
  rcdata,            // <title>, <textarea>: entities, trusted HTML escaped too
  attr,              // attribute value: entities
  urlNormalize,      // URL outside its query: percent-encodes what a URL may not hold
  urlQuery,          // URL query or fragment: percent-encodes all but unreserved bytes
  srcset,            // where a srcset candidate starts: a list of candidates, each checked
  srcsetUrl,         // a srcset candidate's address outside its query: as urlNormalize, commas encoded too
  srcsetDescriptor,  // a srcset candidate's descriptor: only letters, digits and '.' pass
  jsValue,           // JS expression: the value as JSON
  jsString,          // inside a JS string literal
  jsRegexp,          // inside a JS regular expression literal
  cssValue,          // CSS outside strings: only harmless words pass
  cssString,         // inside a CSS string or url()
  elide,             // inside a comment: prints nothing
};

enum class Filter : std::uint8_t {
  none,
  urlScheme,  // at the start of a URL: only http, https, mailto or a relative reference
};

// How the encoder's output is wrapped for the attribute around it.
enum class AttrMode : std::uint8_t { none, quoted, unquoted };

struct Escaping {
  Encoder encoder = Encoder::none;
  Filter filter = Filter::none;
  AttrMode attr = AttrMode::none;
};

// What replaces a URL with a scheme other than http, https or mailto, and a
// CSS value that could do harm.
inline constexpr std::string_view kUnsafeUrl = "#unsafe";
inline constexpr std::string_view kUnsafeCss = "unsafe";
// What replaces a srcset descriptor made of anything but letters, digits and '.'.
inline constexpr std::string_view kUnsafeDescriptor = "unsafe";

// Appends `value` escaped as `escaping` says. `scratch` is a buffer the
// caller reuses between calls to print values that are not text.
void writeEscaped(const Escaping& escaping, const Value& value, std::string& out, std::string& scratch);

// The individual escapers, shared by writeEscaped and the tests.
// Sink wraps output characters for the surrounding attribute.
struct Sink {
  std::string& out;
  AttrMode mode;
  void put(char c);
  void put(std::string_view s) {
    if (mode == AttrMode::none) {
      out += s;
      return;
    }
    for (char c : s) put(c);
  }
};

void escapeHtml(std::string_view s, AttrMode mode, std::string& out);
bool isSafeUrl(std::string_view url);
// Where a URL is printed: outside its query, in the query or fragment, or as
// a srcset candidate's address outside its query, where a comma ends it.
enum class UrlPlace : std::uint8_t { path, query, srcsetPath };
void escapeUrl(std::string_view s, UrlPlace place, Sink& sink);
// A descriptor a srcset candidate may carry: "", "<n>w" or "<n>x" for a
// number n above zero.
bool isSrcsetDescriptor(std::string_view descriptor);
void writeSrcset(const Value& value, Sink& sink, std::string& scratch);
void writeJsValue(const Value& value, Sink& sink);
void escapeJsString(std::string_view s, bool regexp, Sink& sink);
bool isSafeCssValue(std::string_view s);
void escapeCssString(std::string_view s, Sink& sink);

}  // namespace html::detail
