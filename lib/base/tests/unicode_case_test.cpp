#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(UnicodeCase, UpperFirst) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abc", "Abc"},
      {"ёж", "Ёж"},
      {"яблоко", "Яблоко"},
      {"ώρα", "Ώρα"},
      {"ſ", "ſ"},
      {"Already", "Already"},
      {"", ""},
      {"1a", "1a"},
      {"\xFF"
       "a",
       "\xFF"
       "a"},
      {"ґанок", "Ґанок"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::upperFirst(in), out) << in;
}

TEST(UnicodeCase, LowerText) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"USERNAME Ёлка ÄÖ ŁĄ ΣΩ", "username ёлка äö łą σω"},
      {"ÐÞ ŸĲ ŊŹ", "ðþ ÿĳ ŋź"},  // both parities of the Latin pairs, and Ÿ far from ÿ
      {"İ", "i"},
      {"ΆΈΜ", "άέμ"},  // capital mu is mu, not the micro sign
      {"ѢҊ Ա Ⅻ Ｚ", "ѣҋ ա ⅻ ｚ"},
      {"x\xFFY", "x\xFFy"},  // a byte that is not UTF-8 stays
      {"×", "×"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::lowerText(in), out) << in;
}

// Every letter the table lower-cases comes back to itself when upper-cased,
// and every upper-case letter comes back when lower-cased: one table serves
// both directions without a mapping that leads elsewhere.
TEST(UnicodeCase, BothDirectionsAgree) {
  int lowered = 0;
  for (char32_t code = 0; code < 0x20000; ++code) {
    const char32_t lower = base::lowerCase(code);
    if (lower == code || code == 0x0130) continue;
    ++lowered;
    EXPECT_EQ(base::upperCase(lower), code) << std::hex << static_cast<unsigned>(code);
  }
  EXPECT_EQ(lowered, 502);                      // a range dropped or doubled changes the count
  EXPECT_EQ(base::upperCase(0x00B5), 0x039Cu);  // micro sign
  EXPECT_EQ(base::upperCase(0x03C2), 0x03A3u);  // final sigma
  EXPECT_EQ(base::lowerCase(0x03A3), 0x03C3u);
}

}  // namespace
