#include "base/unicode_case.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace base {
namespace {

// The blocks whose letters change case here: ICU maps more (Georgian,
// Cherokee, Latin Extended-B, Greek Extended, the Kelvin sign, long s and
// dotless i into ASCII ...), which would change the anchors made from
// headings and the words a search splits text into. Each range lies inside
// one block of the header's list and holds no letter ICU maps otherwise.
struct Block {
  char32_t first;
  char32_t last;
};

constexpr Block kCasedBlocks[] = {
    {0x0000, 0x0130},                    // ASCII, Latin-1, Latin Extended-A up to the capital I with dot
    {0x0132, 0x017E},                    // the rest of Latin Extended-A, without dotless i and long s
    {0x0380, 0x03CE},                    // Greek, without the archaic letters and symbols around it
    {0x0400, 0x058F},                    // Cyrillic, its supplement, Armenian
    {0x1E00, 0x1E9A},                    // Latin Extended Additional, without long s with dot and capital sharp s
    {0x1E9F, 0x1EFF}, {0x2160, 0x2182},  // Roman numerals, without the reversed ones
    {0xFF00, 0xFFEF},                    // full-width Latin
};

bool isCased(char32_t code) {
  for (const Block& block : kCasedBlocks) {
    if (code >= block.first && code <= block.last) return true;
  }
  return false;
}

}  // namespace

char32_t upperCase(char32_t code) {
  return isCased(code) ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(code))) : code;
}

char32_t lowerCase(char32_t code) {
  return isCased(code) ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(code))) : code;
}

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decodeUtf8(text);
    if (!decoded) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    appendUtf8(out, lowerCase(decoded->code));
    text.remove_prefix(decoded->length);
  }
  return out;
}

std::string upperFirst(std::string_view text) {
  const auto first = decodeUtf8(text);
  if (!first) return std::string(text);
  std::string out;
  appendUtf8(out, upperCase(first->code));
  return out.append(text.substr(first->length));
}

}  // namespace base
