/*
 * Checks the path of a date from database text to the page: ParseDateTime reads the text into a
 * DateTime, and the format functions print its fields. The first tests fix what the parser
 * accepts, what it refuses and how it words the error. The next ones cover the Russian and form
 * spellings and the two small text checks, IsFormDate and getMonthStr. The last test changes the
 * process time zone to show that a date is never converted.
 */
#include "helpers/datetime.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using helpers::DateTime;
using helpers::FormatDateForm;
using helpers::FormatDateStr;
using helpers::ParseDateTime;

// A text and the fields it must parse to, from the year down to nanoseconds.
struct Accepted {
  std::string text;
  DateTime expected;
};

TEST(ParseDateTime, AcceptsTheDatabaseForm) {
  // The fraction is scaled to nanoseconds: ".250" is 250'000'000 and ",5" is 500'000'000. Digits
  // after the ninth are cut, not rounded, so .1234567899999 ends in 789. The hour may have one
  // digit and several spaces may precede it. Year 2000 is a leap year because 400 divides it.
  const Accepted cases[] = {
      {"2022-05-01 10:30:00", {2022, 5, 1, 10, 30, 0, 0}},
      {"2021-12-31 23:59:59", {2021, 12, 31, 23, 59, 59, 0}},
      {"2024-02-29 12:00:00", {2024, 2, 29, 12, 0, 0, 0}},
      {"2000-02-29 00:00:00", {2000, 2, 29, 0, 0, 0, 0}},
      {"0000-01-01 00:00:00", {0, 1, 1, 0, 0, 0, 0}},
      {"2022-05-01 9:30:00", {2022, 5, 1, 9, 30, 0, 0}},
      {"2022-05-01 09:30:00", {2022, 5, 1, 9, 30, 0, 0}},
      {"2022-05-01    10:30:00", {2022, 5, 1, 10, 30, 0, 0}},
      {"2022-05-01 10:30:00.250", {2022, 5, 1, 10, 30, 0, 250'000'000}},
      {"2022-05-01 10:30:00,5", {2022, 5, 1, 10, 30, 0, 500'000'000}},
      {"2022-05-01 10:30:00.123456789", {2022, 5, 1, 10, 30, 0, 123'456'789}},
      {"2022-05-01 10:30:00.1234567899999", {2022, 5, 1, 10, 30, 0, 123'456'789}},
      {"2022-04-30 00:00:00", {2022, 4, 30, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDateTime(c.text);
    // ASSERT, because the next line reads the value, which exists only on success.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseDateTime, RejectsEverythingElseNamingTheText) {
  // Month, day, minute and second need exactly two digits, though the hour does not. Only spaces
  // may separate date and time, not "T" or a tab, and nothing may follow the seconds but a
  // fraction with at least one digit. 1900 is no leap year: 100 divides it and 400 does not.
  const std::string cases[] = {
      "",
      "2022-05-01",
      "2022-05-01 ",
      "22-05-01 10:30:00",
      "20222-05-01 10:30:00",
      " 2022-05-01 10:30:00",
      "2022-05-01 10:30:00 ",
      "2022-05-01 10:30:00Z",
      "2022-05-01T10:30:00",
      "2022/05/01 10:30:00",
      "2022-5-01 10:30:00",
      "2022-05-1 10:30:00",
      "0000-00-00 00:00:00",
      "2022-13-01 10:30:00",
      "2023-02-29 12:00:00",
      "1900-02-29 12:00:00",
      "2022-04-31 10:30:00",
      "2022-05-00 10:30:00",
      "2022-05-01 24:00:00",
      "2022-05-01 100:30:00",
      "2022-05-01 10:60:00",
      "2022-05-01 10:30:60",
      "2022-05-01 10:3:00",
      "2022-05-01 10:30:0",
      "2022-05-01 10:30",
      "2022-05-01 10:30:00.",
      "2022-05-01 10:30:00.25x",
      "2022-05-01 -1:30:00",
      "2022-05-01\t10:30:00",
  };
  for (const auto& text : cases) {
    auto parsed = ParseDateTime(text);
    ASSERT_FALSE(parsed.has_value()) << "accepted: \"" << text << "\"";
    // The quotes are part of the search, so stray spaces at either end of the text must be kept in
    // the message too.
    EXPECT_NE(parsed.error().message.find("\"" + text + "\""), std::string::npos) << parsed.error().message;
  }
}

TEST(ParseDateTime, SaysWhichFieldIsOutOfRange) {
  // In the all-zero date both month and day are out of range. The message names the month, so that
  // is checked first.
  const std::pair<std::string, std::string> cases[] = {
      {"2023-02-29 12:00:00", "parsing time \"2023-02-29 12:00:00\": day out of range"},
      {"0000-00-00 00:00:00", "parsing time \"0000-00-00 00:00:00\": month out of range"},
      {"2022-05-01 24:00:00", "parsing time \"2022-05-01 24:00:00\": hour out of range"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = ParseDateTime(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message, message);
  }
}

struct Formatted {
  std::string text;
  std::string longDate;
  std::string formDate;
};

TEST(FormatDate, LongRussianAndFormDates) {
  // The long form drops the day's leading zero but keeps four digits of the year: "0042-01-09"
  // gives "9 января 0042". The time and its fraction play no part.
  const Formatted cases[] = {
      {"2022-05-01 10:30:00", "1 мая 2022", "2022-05-01"},
      {"2021-12-31 23:59:59", "31 декабря 2021", "2021-12-31"},
      {"2022-03-07 08:00:00", "7 марта 2022", "2022-03-07"},
      {"2022-05-01 10:30:00.250", "1 мая 2022", "2022-05-01"},
      {"2024-02-29 12:00:00", "29 февраля 2024", "2024-02-29"},
      {"0042-01-09 00:00:00", "9 января 0042", "0042-01-09"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDateTime(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(FormatDateStr(*parsed), c.longDate);
    EXPECT_EQ(FormatDateForm(*parsed), c.formDate);
  }
}

TEST(FormatDate, EveryMonthHasItsGenitiveName) {
  const char* names[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  for (int month = 1; month <= 12; ++month) {
    // Built directly rather than parsed, so that only the formatter is tested.
    DateTime date{2022, month, 1, 0, 0, 0, 0};
    EXPECT_EQ(FormatDateStr(date), std::string("1 ") + names[month - 1] + " 2022");
  }
}

TEST(IsFormDate, ExactlyAnExistingYearMonthDay) {
  for (const char* good : {"2024-02-29", "1000-01-01", "9999-12-31", "2025-06-01"}) {
    EXPECT_TRUE(helpers::IsFormDate(good)) << good;
  }
  // Years start at 1000 here, so "0999-01-01" is refused although ParseDateTime takes even year 0.
  for (const char* bad : {"", "2023-02-29", "2024-13-01", "0999-01-01", "2024-1-01", "2024-01-01 10:00:00",
                          "01.02.2024", "2024-01-01x", "сегодня"}) {
    EXPECT_FALSE(helpers::IsFormDate(bad)) << bad;
  }
}

// The lookup is by the exact text, not by number: "5" and "05 " have no name, and the answer for
// them is an empty string rather than an error.
TEST(GetMonthStr, OnlyTwoDigitMonthTextsHaveNames) {
  EXPECT_EQ(helpers::getMonthStr("05"), "мая");
  EXPECT_EQ(helpers::getMonthStr("12"), "декабря");
  for (const char* other : {"", "5", "00", "13", "5 ", "05 ", "may"}) {
    EXPECT_EQ(helpers::getMonthStr(other), "") << other;
  }
}

// The process time zone is global state: restore it whatever the test does.
class ServerTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since the pointer from getenv may not survive a later setenv. saved_
    // stays empty when TZ is not set.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  // Runs even after an ASSERT has failed, since that only leaves the test body.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // An unset TZ differs from an empty one, so the variable is removed instead of set to "".
      unsetenv("TZ");
    }
    tzset();
  }
  static void use(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library rereads TZ here; without the call the new zone might not take effect.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ServerTimeZone, NeverMovesTheDate) {
  // The zones run from 14 hours ahead of UTC to 12 behind it: in "Etc/GMT+12" the sign is
  // reversed.
  for (const char* zone : {"Asia/Tokyo", "America/New_York", "Pacific/Kiritimati", "Etc/GMT+12", "UTC"}) {
    use(zone);
    // Half an hour before midnight, so a shift to a zone further east would give May 2.
    auto parsed = ParseDateTime("2022-05-01 23:30:00");
    ASSERT_TRUE(parsed.has_value()) << zone;
    EXPECT_EQ(FormatDateStr(*parsed), "1 мая 2022") << zone;
    EXPECT_EQ(FormatDateForm(*parsed), "2022-05-01") << zone;
    // Ten minutes after midnight, so a shift the other way would give April 30.
    parsed = ParseDateTime("2022-05-01 00:10:00");
    ASSERT_TRUE(parsed.has_value()) << zone;
    EXPECT_EQ(FormatDateForm(*parsed), "2022-05-01") << zone;
  }
}

}  // namespace
