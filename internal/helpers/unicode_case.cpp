#include "helpers/unicode_case.hpp"

#include <array>
#include <cstdint>

#include "base/utf8.hpp"

namespace helpers {

namespace {

// A run of lower-case letters whose upper case lies `delta` away. With
// `alternating`, only every second code point from `first` on is a lower-case
// letter (blocks laid out as upper/lower pairs); the others are skipped.
struct CaseRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  bool alternating;
};

constexpr std::array<CaseRange, 29> kRanges{{
    {0x0061, 0x007A, -32, false},   // a-z
    {0x00B5, 0x00B5, 743, false},   // micro sign -> Greek capital mu
    {0x00E0, 0x00F6, -32, false},   // à-ö
    {0x00F8, 0x00FE, -32, false},   // ø-þ
    {0x00FF, 0x00FF, 121, false},   // ÿ
    {0x0101, 0x012F, -1, true},     // Latin Extended-A pairs
    {0x0133, 0x0137, -1, true},
    {0x013A, 0x0148, -1, true},
    {0x014B, 0x0177, -1, true},
    {0x017A, 0x017E, -1, true},
    {0x03AC, 0x03AC, -38, false},   // ά
    {0x03AD, 0x03AF, -37, false},   // έ ή ί
    {0x03B1, 0x03C1, -32, false},   // α-ρ
    {0x03C2, 0x03C2, -31, false},   // final sigma
    {0x03C3, 0x03CB, -32, false},   // σ-ϋ
    {0x03CC, 0x03CC, -64, false},   // ό
    {0x03CD, 0x03CE, -63, false},   // ύ ώ
    {0x0430, 0x044F, -32, false},   // а-я
    {0x0450, 0x045F, -80, false},   // ѐ-џ (ё among them)
    {0x0461, 0x0481, -1, true},     // historic Cyrillic pairs
    {0x048B, 0x04BF, -1, true},
    {0x04C2, 0x04CE, -1, true},
    {0x04CF, 0x04CF, -15, false},   // palochka
    {0x04D1, 0x052F, -1, true},
    {0x0561, 0x0586, -48, false},   // Armenian
    {0x1E01, 0x1E95, -1, true},     // Latin Extended Additional
    {0x1EA1, 0x1EFF, -1, true},
    {0x2170, 0x217F, -16, false},   // small Roman numerals
    {0xFF41, 0xFF5A, -32, false},   // full-width a-z
}};

}  // namespace

char32_t ToUpper(char32_t cp) {
  for (const auto& range : kRanges) {
    if (cp < range.first || cp > range.last) continue;
    if (range.alternating && (cp - range.first) % 2 != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + range.delta);
  }
  return cp;
}

std::string UpperFirst(std::string_view text) {
  const auto first = base::decodeUtf8(text);
  if (!first) return std::string(text);
  std::string out;
  base::appendUtf8(out, ToUpper(first->code));
  return out.append(text.substr(first->length));
}

}  // namespace helpers
