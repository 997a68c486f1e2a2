/*
 * Feeds the decoder sequences of each length and malformed ones, then encodes every accepted code
 * again, so both directions are held to the same bytes.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, DecodesWellFormedAndRefusesMalformedSequences) {
  struct Case {
    std::string_view text;
    char32_t code;
    std::size_t length;  // 0: refused
  } cases[] = {
      {"a", U'a', 1},
      {"\xD0\xB4", U'д', 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"", 0, 0},
      {"\x80", 0, 0},
      {"\xD0", 0, 0},  // stray or cut short
      {"\xC0\xAF", 0, 0},
      {"\xE0\x80\xAF", 0, 0},  // overlong "/"
      {"\xED\xA0\x80", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},  // surrogate, beyond U+10FFFF
  };
  for (const auto& c : cases) {
    auto d = base::decodeUtf8(c.text);
    // Refused rows end here, since there is no code to compare or encode.
    if (c.length == 0) {
      EXPECT_FALSE(d.has_value()) << testing::PrintToString(c.text);
      continue;
    }
    ASSERT_TRUE(d.has_value()) << testing::PrintToString(c.text);
    EXPECT_EQ(d->code, c.code);
    EXPECT_EQ(d->length, c.length);
    // Each accepted text holds exactly one character, so encoding must restore it whole.
    std::string back;
    base::appendUtf8(back, d->code);
    EXPECT_EQ(back, c.text);
  }
}
