/*
 * Tests a client's date against a fixed modification time and a fixed clock, so the outcome does
 * not depend on the day of the run.
 */
#include "http/http_date.hpp"

#include <gtest/gtest.h>

namespace {

TEST(IsNotModifiedSince, OnlyADateNeitherOlderNorInTheFutureKeepsTheCopy) {
  const std::time_t modified = 1715076000;  // Tue, 07 May 2024 10:00:00 GMT
  // A day later is 08 May 10:00:00; a date equal to it still keeps the copy, one second more does
  // not.
  const std::time_t now = modified + 86400;
  const struct {
    const char* since;
    bool notModified;
  } cases[] = {
      {"Tue, 07 May 2024 10:00:00 GMT", true},
      {"Tuesday, 07-May-24 10:00:01 GMT", true},
      {"Wed, 08 May 2024 10:00:00 GMT", true},  // now itself
      {"Tue, 07 May 2024 09:59:59 GMT", false},
      {"Wed, 08 May 2024 10:00:01 GMT", false},  // a second after now
      {"Fri, 01 Jan 2100 00:00:00 GMT", false},
      {"not a date", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http::isNotModifiedSince(c.since, modified, now), c.notModified) << c.since;
}

}  // namespace
