// Values written into JavaScript: as JSON expressions, or inside string and
// regular-expression literals. The output never holds a character that could
// end a script element, an attribute or a template literal's text: < > &
// both quotes, the backtick, "$" and "{" become \u escapes, as do the line
// separators U+2028 and U+2029. Inside a template literal's `${…}` a value is
// an expression like any other and is written as JSON.
#include <charconv>
#include <cmath>
#include <string>

#include "escaper.hpp"

namespace html::detail {
namespace {

void putUnicodeEscape(unsigned code, Sink& sink) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.out += "\\u";
  sink.out.push_back(kHex[(code >> 12) & 15]);
  sink.out.push_back(kHex[(code >> 8) & 15]);
  sink.out.push_back(kHex[(code >> 4) & 15]);
  sink.out.push_back(kHex[code & 15]);
}

bool isRegexpSpecial(char c) {
  switch (c) {
    case '.':
    case '*':
    case '+':
    case '?':
    case '^':
    case '$':
    case '|':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}': return true;
    default: return false;
  }
}

void writeQuoted(std::string_view s, Sink& sink) {
  sink.put('"');
  escapeJsString(s, false, sink);
  sink.put('"');
}

}  // namespace

void escapeJsString(std::string_view s, bool regexp, Sink& sink) {
  if (regexp && s.empty()) {
    sink.out += "(?:)";  // an empty regexp literal would be a comment
    return;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '\\': sink.out += "\\\\"; continue;
      case '/': sink.out += "\\/"; continue;
      case '\n': sink.out += "\\n"; continue;
      case '\r': sink.out += "\\r"; continue;
      case '\t': sink.out += "\\t"; continue;
      case '"':
      case '\'':
      case '`':
      case '<':
      case '>':
      case '&':
      case '$': putUnicodeEscape(static_cast<unsigned char>(c), sink); continue;
      case '{':
        // After a literal "$" in a template literal, "{" would open a substitution.
        if (regexp) break;
        putUnicodeEscape(static_cast<unsigned char>(c), sink);
        continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      putUnicodeEscape(static_cast<unsigned char>(c), sink);
      continue;
    }
    // U+2028 and U+2029 end a line inside a JS string literal.
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      putUnicodeEscape(s[i + 2] == '\xA8' ? 0x2028 : 0x2029, sink);
      i += 2;
      continue;
    }
    if (regexp && isRegexpSpecial(c)) sink.out.push_back('\\');
    sink.put(c);
  }
}

void writeJsValue(const Value& value, Sink& sink) {
  switch (value.kind()) {
    case Value::Kind::nothing: sink.put(std::string_view(" null ")); return;
    case Value::Kind::boolean: sink.put(std::string_view(value.asBool() ? " true " : " false ")); return;
    case Value::Kind::integer:
    case Value::Kind::real: {
      if (value.kind() == Value::Kind::real && !std::isfinite(value.asReal())) {
        sink.put(std::string_view(" null "));
        return;
      }
      // Spaces keep "x-{{.}}" with -1 from becoming "x--1".
      sink.put(' ');
      value.print(sink.out);
      sink.put(' ');
      return;
    }
    case Value::Kind::text:
    case Value::Kind::trusted: writeQuoted(value.asText(), sink); return;
    case Value::Kind::dateTime: writeQuoted(value.toString(), sink); return;
    case Value::Kind::list: {
      sink.put('[');
      for (std::size_t i = 0, n = value.size(); i < n; ++i) {
        if (i) sink.put(',');
        writeJsValue(value.at(i), sink);
      }
      sink.put(']');
      return;
    }
    case Value::Kind::map: {
      sink.put('{');
      bool first = true;
      for (const auto& [k, v] : value.entries()) {
        if (!first) sink.put(',');
        first = false;
        writeQuoted(k.toString(), sink);
        sink.put(':');
        writeJsValue(v, sink);
      }
      sink.put('}');
      return;
    }
    case Value::Kind::record: {
      sink.put('{');
      bool first = true;
      for (const auto& f : value.recordType().fields) {
        if (!first) sink.put(',');
        first = false;
        writeQuoted(f.name, sink);
        sink.put(':');
        Value fieldValue;
        value.field(f.name, fieldValue);
        writeJsValue(fieldValue, sink);
      }
      sink.put('}');
      return;
    }
  }
}

}  // namespace html::detail
