/*
 * Checks the timestamp prefix of log lines and that line breaks in a message cannot split an
 * entry.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(LogPrefix, LocalDateAndTimeWithSlashesAndColons) {
  setenv("TZ", "Europe/Moscow", 1);  // UTC+3, no daylight saving
  tzset();
  // 2022-05-01 07:30:05 UTC is 10:30:05 in Moscow.
  EXPECT_EQ(base::logPrefix(1651390205), "2022/05/01 10:30:05 ");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(base::logPrefix(1651390205), "2022/05/01 07:30:05 ");
}

TEST(LogLine, OneCallIsOneLine) {
  testing::internal::CaptureStderr();
  base::logLine("550 no such mailbox\n5.1.1 try another\r\none");
  const std::string err = testing::internal::GetCapturedStderr();
  // The prefix takes 20 characters: date 10, time 8, two spaces. In the rest, "\r\n" becomes two
  // spaces, one for each character.
  ASSERT_GT(err.size(), 20u);
  EXPECT_EQ(err.substr(20), "550 no such mailbox 5.1.1 try another  one\n");
}
