/*
 * Lower-cases text one code point at a time, using arithmetic on code ranges instead of a table or
 * the locale.
 */
#include "text.hpp"

#include "base/utf8.hpp"

namespace mailer {
namespace {

char32_t LowerOf(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // The excluded 0xD7 is the multiplication sign, and 0x3A2 is unassigned.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                         // Ѐ..Џ
  // Must come before the pair rule, which would turn the even 0x130 into 0x131, the dotless i.
  if (c == 0x130) return 'i';                                            // İ
  if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && c != 0x17F) {  // Latin Extended-A pairs
    // Capitals are even in most of the block but odd in these two runs: 0x100 becomes 0x101, while
    // 0x141 becomes 0x142.
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool upper = oddPairs ? (c % 2 == 1) : (c % 2 == 0);
    if (c == 0x178) return 0xFF;  // Ÿ
    return upper ? c + 1 : c;
  }
  const bool cyrillicPairs = (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF);
  if (cyrillicPairs && c % 2 == 0) return c + 1;  // historic and extended Cyrillic
  return c;
}

}  // namespace

std::string ToLower(std::string_view text) {
  std::string out;
  // Enough for the whole result, as no mapping above needs more UTF-8 bytes than its source.
  out.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = base::decodeUtf8(text);
    if (!decoded) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    base::appendUtf8(out, LowerOf(decoded->code));
    text.remove_prefix(decoded->length);
  }
  return out;
}

}  // namespace mailer
