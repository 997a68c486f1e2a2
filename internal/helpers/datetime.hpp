#pragma once
// Publication dates. The database hands dates over as text
// ("2022-05-01 10:30:00"); the pages show them either as a long Russian date
// ("1 мая 2022") or as the year-month-day value of the admin form.
//
// Everything here is pure: no time-zone database is consulted and no shift is
// applied, so the date printed is the date written in the text whatever the
// server's own time zone. Safe from any number of threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace helpers {

// A calendar date and time of day in UTC, as read from the database text.
struct DateTime {
  int year = 0;                  // 0..9999
  int month = 0;                 // 1..12
  int day = 0;                   // 1..last day of the month
  int hour = 0;                  // 0..23
  int minute = 0;                // 0..59
  int second = 0;                // 0..59
  std::int32_t nanoseconds = 0;  // 0..999999999

  bool operator==(const DateTime&) const = default;
};

// Reads exactly "YYYY-MM-DD H[H]:MM:SS[.fraction]" (one or more spaces between
// date and time, "." or "," before the fraction, of which the first nine
// digits count). Anything else, including text left over, is an error whose
// message quotes the rejected text.
base::Result<DateTime> ParseDateTime(std::string_view dateTime);

// "1 мая 2022": day without a leading zero, genitive month name, four-digit year.
std::string FormatDateStr(const DateTime& date);

// "2022-05-01".
std::string FormatDateForm(const DateTime& date);

// Whether `text` is a date as the admin form sends it: exactly
// "YYYY-MM-DD", a day that exists, a year from 1000 on (what a DATETIME
// column holds).
bool IsFormDate(std::string_view text);
// "2022-05-01T10:30:00Z": the machine-readable form of feeds, link previews
// and <time datetime>; the fraction of a second is dropped.
std::string FormatDateISO(const DateTime& date);

// "Sun, 01 May 2022 10:30:00 +0000": the date form of RSS.
std::string FormatDateRFC822(const DateTime& date);

// The genitive month name for a two-digit month text ("05" -> "мая"); empty for
// any other text. The building block of FormatDateStr.
std::string_view getMonthStr(std::string_view month);

}  // namespace helpers
