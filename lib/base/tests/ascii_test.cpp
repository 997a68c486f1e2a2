/*
 * Pins down the ASCII helpers: case folding, caseless comparison and search, and hex digits.
 * Tables drive most checks, and each row of the comparison table goes through equality, prefix and
 * search, so the three must agree on what counts as the same letter.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Ascii, CaseFoldingTouchesOnlyLatinLetters) {
  EXPECT_EQ(base::ascii::lower("Content-Type: TEXT/Html; Ё\xC0"), "content-type: text/html; Ё\xC0");
  EXPECT_EQ(base::ascii::upper("auth login 8bitmime @[]`{"), "AUTH LOGIN 8BITMIME @[]`{");
  // The two bytes differ by 0x20, just as 'A' and 'a' do, so folding by that bit alone would
  // wrongly make them equal.
  EXPECT_FALSE(base::ascii::equalsNoCase("\xC0", "\xE0"));  // Latin-1 letters are not folded
}

TEST(Ascii, ComparisonIgnoresCase) {
  struct Case {
    std::string_view text, word;
    bool equal, starts;
    // Offset of the first match, npos if there is none; an empty word is found at 0.
    std::size_t found;
  } cases[] = {
      {"Basic", "basic", true, true, 0},
      {"basic", "BASIC", true, true, 0},
      {"basics", "basic", false, true, 0},
      {"basi", "basic", false, false, std::string_view::npos},
      {"bas1c", "basic", false, false, std::string_view::npos},
      {"x-EXPRESSION(", "expression", false, false, 2},
      {"", "", true, true, 0},
      {"[", "{", false, false, std::string_view::npos},  // '[' and '{' differ by 32 but are no letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::ascii::equalsNoCase(c.text, c.word), c.equal) << c.text;
    EXPECT_EQ(base::ascii::startsWithNoCase(c.text, c.word), c.starts) << c.text;
    EXPECT_EQ(base::ascii::findNoCase(c.text, c.word), c.found) << c.text;
  }
}

TEST(Ascii, HexDigits) {
  struct Case {
    char high, low;
    std::optional<char> byte;
  } cases[] = {
      {'4', '1', 'A'},          {'f', 'F', '\xFF'},       {'0', '0', '\0'},         {'a', '9', '\xA9'},
      {'g', '0', std::nullopt}, {'0', 'G', std::nullopt}, {'%', '2', std::nullopt}, {' ', '1', std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ascii::hexByte(c.high, c.low), c.byte) << c.high << c.low;
  // These four characters sit directly outside the digit and letter ranges: '/' before '0', ':'
  // after '9', '@' before 'A' and '`' before 'a'. An off-by-one bound would accept one.
  EXPECT_EQ(base::ascii::hexValue('/'), -1);
  EXPECT_EQ(base::ascii::hexValue(':'), -1);
  EXPECT_EQ(base::ascii::hexValue('@'), -1);
  EXPECT_EQ(base::ascii::hexValue('`'), -1);
}

}  // namespace
