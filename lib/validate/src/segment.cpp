/*
 * Walks the text one decoded code point at a time and rejects it at the first one that is not
 * allowed, with ICU telling letters, digits and marks apart.
 */
#include "validate/segment.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace validate {
namespace {

bool isMark(char32_t c) {
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isWordChar(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c)) || c == '-' || c == '_' || c == '.';
}

}  // namespace

bool isPathSegment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  bool first = true;
  while (!text.empty()) {
    const auto decoded = base::decodeUtf8(text);
    if (!decoded) return false;
    // A combining mark needs a character before it to attach to, so it is refused in first place
    // only.
    const bool allowed = isWordChar(decoded->code) || (!first && isMark(decoded->code));
    if (!allowed) return false;
    first = false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

}  // namespace validate
