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
