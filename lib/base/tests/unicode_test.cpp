#include "base/unicode.hpp"

#include <gtest/gtest.h>

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\x8Ax\xE2\x80\xA8", "x"},  // hair space, line separator
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // nor is a zero-width space
      {"\xD0\xB4\xC2\xA0", "\xD0\xB4"},    // Cyrillic letter kept, trailing NBSP dropped
      {"x\xA0", "x\xA0"},                  // a stray continuation byte is not a space
  };
  for (const auto& c : cases) EXPECT_EQ(base::trimSpace(c.in), c.out) << c.in;
}
