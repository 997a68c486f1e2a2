#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Base64, RoundTrips) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"Username:", "VXNlcm5hbWU6"},
      {"s3cret pass", "czNjcmV0IHBhc3M="},
      {"admin:s3cret", "YWRtaW46czNjcmV0"},
      {std::string("\0\xff", 2), "AP8="},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(base::encodeBase64(raw), encoded);
    EXPECT_EQ(base::decodeBase64(encoded), raw) << encoded;
  }
}

// What a lenient decoder would take: white space, "=" inside, data after
// the padding, a padding of three, a missing padding.
TEST(Base64, RefusesAllButStrictLayout) {
  using namespace std::string_view_literals;
  for (const std::string_view bad :
       {"Zg"sv, "Zg="sv, "Z==="sv, "===="sv, "Zm9v!A=="sv, "Zg==Zg=="sv, "=Zg="sv, "Zg=a"sv, "Zm9v Zg=="sv, "  Zg=="sv,
        "Zg==\r\n\r\n"sv, "\tZm9v"sv, "Zm9-"sv, "Zm9_"sv, "Zm\0v"sv}) {
    EXPECT_EQ(base::decodeBase64(bad), std::nullopt) << bad;
  }
}

}  // namespace
