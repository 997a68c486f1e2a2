/*
 * Trims UTF-8 text a character at a time, forwards from the start and then backwards from the end,
 * and returns a view into the caller's bytes.
 */
#include "base/unicode.hpp"

#include "base/utf8.hpp"

namespace base {
namespace {

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the white-space character starting at text[pos], 0 if none.
std::size_t spaceAt(std::string_view text, std::size_t pos) {
  const auto c = decodeUtf8(text.substr(pos));
  return c && isUnicodeSpace(c->code) ? c->length : 0;
}

// Start of the UTF-8 character that ends at text[end - 1].
std::size_t charStartBefore(std::string_view text, std::size_t end) {
  // Needs end > 0. Steps back over continuation bytes, to a span of four at most: for "a" followed
  // by C2 A0, end 3 leads to start 1.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = charStartBefore(text, end);
    // The space must fill the span exactly: in "a", space, 0x80 the span is two bytes but the
    // space only one, so trimming stops.
    if (start < begin || spaceAt(text, start) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace base
