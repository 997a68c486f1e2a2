/*
 * Checks the JSON that metrics::toJson makes of hand-filled samples, so no result depends on the
 * machine. One test searches the raw text for key order, two parse it back to check kinds and
 * values, and the last compares the whole string.
 */
#include "metrics/sample.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace {

// The figures all differ, so a swapped field shows up as a wrong value. The two os RAM figures
// exceed 32 bits (8'000'000'000 against a maximum of 4'294'967'295), so narrowing would show too.
metrics::Sample someSample() {
  metrics::Sample s;
  s.pid = {.cpu = 0.25, .ram = 12'345'678, .conns = 3};
  s.os = {.cpu = 42.5, .ram = 8'000'000'000, .totalRam = 16'000'000'000, .loadAvg = 1.5, .conns = 17};
  return s;
}

TEST(ToJson, KeysComeInTheFixedOrder) {
  auto text = metrics::toJson(someSample());
  const char* keys[] = {"\"pid\"", "\"cpu\"", "\"ram\"",       "\"conns\"",    "\"os\"",
                        "\"cpu\"", "\"ram\"", "\"total_ram\"", "\"load_avg\"", "\"conns\""};
  std::size_t at = 0;
  for (const char* key : keys) {
    auto found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << text;
    // Searching on from past the last hit makes order count: the second "cpu" must follow "os" and
    // cannot match the first again.
    at = found + 1;
  }
}

TEST(ToJson, FiguresKeepTheirKindsAndValues) {
  auto doc = boost::json::parse(metrics::toJson(someSample())).as_object();
  ASSERT_EQ(doc.size(), 2u);
  const auto& pid = doc.at("pid").as_object();
  const auto& os = doc.at("os").as_object();
  EXPECT_EQ(pid.size(), 3u);
  EXPECT_EQ(os.size(), 5u);

  EXPECT_TRUE(pid.at("cpu").is_double());
  EXPECT_DOUBLE_EQ(pid.at("cpu").as_double(), 0.25);
  EXPECT_EQ(pid.at("ram").to_number<std::uint64_t>(), 12'345'678u);
  EXPECT_EQ(pid.at("conns").to_number<std::uint64_t>(), 3u);

  EXPECT_DOUBLE_EQ(os.at("cpu").as_double(), 42.5);
  EXPECT_EQ(os.at("ram").to_number<std::uint64_t>(), 8'000'000'000u);
  EXPECT_EQ(os.at("total_ram").to_number<std::uint64_t>(), 16'000'000'000u);
  EXPECT_DOUBLE_EQ(os.at("load_avg").as_double(), 1.5);
  EXPECT_EQ(os.at("conns").to_number<std::uint64_t>(), 17u);
  // to_number also accepts a double with a whole value, such as 3.0, so the kind needs its own
  // check.
  for (const char* whole : {"ram", "conns"}) {
    EXPECT_FALSE(pid.at(whole).is_double()) << whole;
    EXPECT_FALSE(os.at(whole).is_double()) << whole;
  }
  EXPECT_FALSE(os.at("total_ram").is_double());
}

TEST(ToJson, ZeroFiguresAreStillNumbers) {
  auto doc = boost::json::parse(metrics::toJson(metrics::Sample{})).as_object();
  EXPECT_TRUE(doc.at("pid").as_object().at("cpu").is_double());
  EXPECT_TRUE(doc.at("os").as_object().at("load_avg").is_double());
  EXPECT_EQ(doc.at("os").as_object().at("total_ram").to_number<std::uint64_t>(), 0u);
}

}  // namespace

namespace {

TEST(ToJson, RealNumbersArePlainDecimals) {
  metrics::Sample s{};
  s.pid.cpu = 0.38;
  s.os.cpu = 14.48;
  // A whole value must still print as 2.0, since a parser reads a bare 2 as an integer.
  s.os.loadAvg = 2;
  EXPECT_EQ(metrics::toJson(s),
            "{\"pid\":{\"cpu\":0.38,\"ram\":0,\"conns\":0},"
            "\"os\":{\"cpu\":14.48,\"ram\":0,\"total_ram\":0,\"load_avg\":2.0,\"conns\":0}}");
}

}  // namespace
