/*
 * Runs isPathSegment over a table of texts with the expected verdict and prints the text of a row
 * that fails.
 */
#include "validate/segment.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  bool accepted;
};

TEST(PathSegment, LettersOfAnyScriptDigitsDashUnderscoreDot) {
  // Dots alone are refused just for one or two of them: "." and ".." fail, while "...", ".hidden"
  // and "a..b" pass. A percent sign is refused as well, so "a%20b" is not taken as an encoded
  // space.
  const Case cases[] = {
      {"go", true},
      {"hello-world_2.0", true},
      {"тест", true},
      {"ux-тест", true},
      {"Ёжик", true},
      {"日本語", true},
      {"नमस्ते", true},  // Devanagari: letters with their combining vowel signs
      {"café", true},
      {"...", true},
      {".hidden", true},
      {"a..b", true},
      {"٣", true},  // Arabic-Indic digit
      {"", false},
      {".", false},
      {"..", false},
      {"UX тест/!", false},
      {"a b", false},
      {"a/b", false},
      {"a?b", false},
      {"a#b", false},
      {"a%20b", false},
      {"a+b", false},
      {"javascript:alert(1)", false},
      {"tab\there", false},
      {"\u0301a", false},  // a combining mark cannot come first
      {"emoji-😀", false},
      {"\xD0", false},      // cut UTF-8
      {"\xC0\xAF", false},  // overlong "/"
  };
  for (const Case& c : cases) EXPECT_EQ(validate::isPathSegment(c.text), c.accepted) << c.text;
}

}  // namespace
