// Values written into CSS: whole values only when they are plain words,
// numbers, colours or lists of them; strings with every special character
// hex-escaped.
#include <string>

#include "base/ascii.hpp"
#include "escaper.hpp"

namespace html::detail {

// Parentheses, quotes, backslashes, colons, semicolons, braces and angle
// brackets could open a url(), an expression() or a new rule; none pass.
bool isSafeCssValue(std::string_view s) {
  for (char c : s) {
    if (base::ascii::isAlnum(c)) continue;
    switch (c) {
      case ' ':
      case '#':
      case '%':
      case '.':
      case ',':
      case '-':
      case '_':
      case '+':
      case '!': continue;
      default: return false;
    }
  }
  return !base::ascii::containsNoCase(s, "expression") && !base::ascii::containsNoCase(s, "mozbinding");
}

void escapeCssString(std::string_view s, Sink& sink) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (base::ascii::isAlnum(c) || b >= 0x80 || c == '-' || c == '_' || c == '.' || c == ',' || c == '#' || c == '%') {
      sink.out.push_back(c);
      continue;
    }
    // "\3c " : the space ends the escape so a following hex digit stays itself.
    sink.out.push_back('\\');
    if (b >= 16) sink.out.push_back(kHex[b >> 4]);
    sink.out.push_back(kHex[b & 15]);
    sink.put(' ');
  }
}

}  // namespace html::detail
