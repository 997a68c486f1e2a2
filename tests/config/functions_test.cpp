/*
 * Exercises the functions that templates can call, by looking them up by name in the map built
 * from the settings and passing arguments as a template would. The clock test is the delicate one:
 * it changes the process-wide time zone, calls on a fresh thread and restores the zone before
 * asserting.
 */
#include "services/config/functions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "services/env/settings.hpp"

namespace {

base::Result<html::Value> call(const html::FunctionMap& f, const char* name, std::vector<html::Value> args = {}) {
  return f.at(name)(args);
}

TEST(Gridsep, MarksEveryThirdPlaceButNeverAfterTheLast) {
  struct {
    std::int64_t i, l;
    // Indexes count from zero: (2, 6) closes the first group of three with more to come, while (2,
    // 3) and (5, 6) close a group that is also the end of the list.
    bool want;
  } cases[] = {{2, 3, false}, {2, 6, true}, {5, 6, false}, {5, 7, true}, {0, 1, false}, {1, 7, false}, {8, 10, true}};
  for (const auto& c : cases) EXPECT_EQ(config::gridsep(c.i, c.l), c.want) << c.i << "," << c.l;
}

// The map is built once, before the settings change, so the second pair of checks passes only if
// the functions look at `env` again instead of at values copied when the map was made.
TEST(TemplateFunctions, VersionAndGaAreReadAtEachCall) {
  env::Settings env;
  env.StaticVersion = "1";
  const auto f = config::TemplateFunctions(env);
  EXPECT_EQ(call(f, "version")->asText(), "1");
  EXPECT_FALSE(call(f, "ga")->asBool());
  env.StaticVersion = "2";
  env.GAEnabled = true;
  EXPECT_EQ(call(f, "version")->asText(), "2");
  EXPECT_TRUE(call(f, "ga")->asBool());
}

TEST(TemplateFunctions, NoescapeEmbedAndBadArguments) {
  env::Settings env;
  const auto f = config::TemplateFunctions(env);
  auto trusted = call(f, "noescape", {html::Value("<br>")});
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->kind(), html::Value::Kind::trusted);
  EXPECT_EQ(trusted->asText(), "<br>");

  EXPECT_EQ(call(f, "embed").error().message, "layout called unexpectedly.");

  // Refusals cover a missing argument, one of the wrong kind, none where one is needed, and one
  // where none is taken.
  EXPECT_FALSE(call(f, "gridsep", {html::Value(1)}));
  EXPECT_FALSE(call(f, "gridsep", {html::Value("a"), html::Value(3)}));
  EXPECT_FALSE(call(f, "noescape"));
  EXPECT_FALSE(call(f, "version", {html::Value(1)}));
}

// Seconds since the epoch of a wall-clock time read as if it were UTC.
std::time_t AsIfUtc(const html::DateTime& t) {
  std::tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  return ::timegm(&fields);
}

TEST(TemplateFunctions, NowIsTheLocalTimeOfTheRealClock) {
  // Three hours east of UTC, with no daylight saving: local and UTC differ.
  const char* const savedZone = std::getenv("TZ");
  // Copied before `setenv`, which may invalidate the pointer that `getenv` returned.
  const std::string saved = savedZone == nullptr ? "" : savedZone;
  ::setenv("TZ", "XYZ-3", 1);
  ::tzset();
  env::Settings env;
  const auto f = config::TemplateFunctions(env);
  std::time_t before = 0;
  std::time_t after = 0;
  base::Result<html::Value> now = base::fail("not called");
  // On a thread of its own: the function keeps the last conversion per thread.
  std::thread([&] {
    before = std::time(nullptr);
    now = call(f, "now");
    after = std::time(nullptr);
  }).join();
  // An unset zone and an empty one mean different things, so the variable is removed again if it
  // was not there before.
  if (savedZone == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved.c_str(), 1);
  }
  ::tzset();
  // Asserting only after the zone is restored matters, because a failed ASSERT returns at once and
  // would leave later tests in the wrong zone.
  ASSERT_TRUE(now);
  ASSERT_EQ(now->kind(), html::Value::Kind::dateTime);
  // Local 15:00 read as UTC is three hours too late, so taking off 3 * 3600 gives the real 12:00,
  // which must lie between the two clock readings.
  const std::time_t shown = AsIfUtc(now->asDateTime()) - 3 * 3600;
  EXPECT_GE(shown, before);
  EXPECT_LE(shown, after);
}

}  // namespace
