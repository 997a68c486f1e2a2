#include "validate/uri.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UriCase {
  std::string text;
  bool valid;
};

// Test names show the text (non-ASCII bytes as \xNN) and the verdict.
void PrintTo(const UriCase& c, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Bytes are read as unsigned, so one above 0x7F does not turn negative and b >> 4 stays a valid
  // index from 0 to 15. A tab, for instance, prints as \x09.
  for (unsigned char b : c.text) {
    if (b > 0x20 && b < 0x7F) {
      *os << static_cast<char>(b);
    } else {
      *os << "\\x" << kHex[b >> 4] << kHex[b & 15];
    }
  }
  *os << (c.valid ? " ok" : " bad");
}

class RequestTargetTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(RequestTargetTest, Classifies) {
  EXPECT_EQ(validate::isRequestTarget(GetParam().text), GetParam().valid) << GetParam().text;
}

// The rows sit on both sides of a limit where there is one: port 65535 passes and 65536 fails. The
// text with a NUL byte is built with its length of 4, since the literal alone would end at the NUL
// and test just "/a".
INSTANTIATE_TEST_SUITE_P(
    Targets, RequestTargetTest,
    ::testing::Values(
        // accepted
        UriCase{"/img/a.png", true}, UriCase{"/img/a.png#top", true}, UriCase{"*", true}, UriCase{"/", true},
        UriCase{"/a%20b.png", true}, UriCase{"/фото/кот.jpg", true},
        UriCase{"/a?q=%zz&x", true},  // the query is not examined
        UriCase{"http://example.com/a.png", true}, UriCase{"https://user:pw@example.com:8080/x", true},
        UriCase{"http://[::1]:80/", true}, UriCase{"http://host:65535/", true}, UriCase{"javascript:alert(1)", true},
        UriCase{"mailto:me@example.com", true}, UriCase{"file:///etc/hosts", true}, UriCase{"a+b.c-d:rest", true},
        // rejected
        UriCase{"", false}, UriCase{"#top", false}, UriCase{"img/a.png", false}, UriCase{"a.png", false},
        UriCase{"http://exa mple.com", false}, UriCase{"http://host:99999999/", false},
        UriCase{"http://host:65536/", false}, UriCase{"http://host:8x/", false}, UriCase{"http://[::zz]/", false},
        UriCase{"/img/%zz.png", false}, UriCase{"/img/%4", false}, UriCase{"/img/%", false}, UriCase{"/a\tb", false},
        UriCase{"/a\x7f", false}, UriCase{std::string("/a\0b", 4), false}, UriCase{":nothing", false},
        UriCase{"1http://x/", false}, UriCase{"ht tp://x/", false}, UriCase{"?q", false}));

}  // namespace
