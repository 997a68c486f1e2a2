#include "base/unicode_case.hpp"

#include <array>
#include <cstdint>

#include "base/utf8.hpp"

namespace base {
namespace {

// A run of lower-case letters whose upper case lies `delta` away. With
// `alternating`, only every second code point from `first` on is a lower-case
// letter (blocks laid out as upper/lower pairs); the others are skipped.
// `oneWay` letters share their upper case with another letter (the micro
// sign and the final sigma), so lower-casing never leads back to them.
struct CaseRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  bool alternating = false;
  bool oneWay = false;
};

constexpr std::array<CaseRange, 29> kRanges{{
    {0x0061, 0x007A, -32},               // a-z
    {0x00B5, 0x00B5, 743, false, true},  // micro sign -> Greek capital mu
    {0x00E0, 0x00F6, -32},               // à-ö
    {0x00F8, 0x00FE, -32},               // ø-þ
    {0x00FF, 0x00FF, 121},               // ÿ
    {0x0101, 0x012F, -1, true},          // Latin Extended-A pairs
    {0x0133, 0x0137, -1, true},
    {0x013A, 0x0148, -1, true},
    {0x014B, 0x0177, -1, true},
    {0x017A, 0x017E, -1, true},
    {0x03AC, 0x03AC, -38},               // ά
    {0x03AD, 0x03AF, -37},               // έ ή ί
    {0x03B1, 0x03C1, -32},               // α-ρ
    {0x03C2, 0x03C2, -31, false, true},  // final sigma
    {0x03C3, 0x03CB, -32},               // σ-ϋ
    {0x03CC, 0x03CC, -64},               // ό
    {0x03CD, 0x03CE, -63},               // ύ ώ
    {0x0430, 0x044F, -32},               // а-я
    {0x0450, 0x045F, -80},               // ѐ-џ (ё among them)
    {0x0461, 0x0481, -1, true},          // historic Cyrillic pairs
    {0x048B, 0x04BF, -1, true},
    {0x04C2, 0x04CE, -1, true},
    {0x04CF, 0x04CF, -15},  // palochka
    {0x04D1, 0x052F, -1, true},
    {0x0561, 0x0586, -48},       // Armenian
    {0x1E01, 0x1E95, -1, true},  // Latin Extended Additional
    {0x1EA1, 0x1EFF, -1, true},
    {0x2170, 0x217F, -16},  // small Roman numerals
    {0xFF41, 0xFF5A, -32},  // full-width a-z
}};

// Capital I with dot above has no lower-case partner of its own in the
// table: its lower case is the plain i.
constexpr char32_t kCapitalIWithDot = 0x0130;

bool inRange(const CaseRange& range, char32_t code) {
  if (code < range.first || code > range.last) return false;
  return !range.alternating || (code - range.first) % 2 == 0;
}

char32_t shifted(char32_t code, std::int32_t delta) {
  return static_cast<char32_t>(static_cast<std::int32_t>(code) + delta);
}

}  // namespace

char32_t upperCase(char32_t code) {
  for (const auto& range : kRanges) {
    if (inRange(range, code)) return shifted(code, range.delta);
  }
  return code;
}

char32_t lowerCase(char32_t code) {
  if (code == kCapitalIWithDot) return U'i';
  for (const auto& range : kRanges) {
    if (range.oneWay) continue;
    const char32_t lower = shifted(code, -range.delta);
    if (inRange(range, lower)) return lower;
  }
  return code;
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
