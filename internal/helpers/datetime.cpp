/*
 * Reads database date text into a DateTime and prints that value in the forms used by pages, the
 * admin form and feeds. ParseDateTime drives a Cursor from left to right, checking each number's
 * range as soon as it is read, and stops at the first mismatch with an error quoting the text. The
 * formatters do no checking of their own: they rely on fields already in range, as a successful
 * parse leaves them. A default DateTime has month and day 0 and is not a printable date.
 */
#include "helpers/datetime.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace helpers {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kGenitiveMonths{{
    {"01", "января"},
    {"02", "февраля"},
    {"03", "марта"},
    {"04", "апреля"},
    {"05", "мая"},
    {"06", "июня"},
    {"07", "июля"},
    {"08", "августа"},
    {"09", "сентября"},
    {"10", "октября"},
    {"11", "ноября"},
    {"12", "декабря"},
}};

// Only as many fraction digits as a nanosecond count holds are kept.
constexpr int kFractionDigits = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Century years are leap only when divisible by 400: 1900 is not, 2000 is.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  // The month indexes the table directly, so it must already be within 1..12; ParseDateTime
  // rejects other months before it asks for the day limit.
  return days[month - 1];
}

// Walks the text once, left to right; every reader either consumes what it
// expects or leaves the position untouched and reports nothing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` digits.
  std::optional<int> digits(std::size_t count) {
    // The position moves only after every digit has been checked, so on failure rest() still
    // starts at the offending field and the error message can quote it.
    if (rest().size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  // One digit, or two when a second one follows.
  std::optional<int> oneOrTwoDigits() {
    // Only the second character decides: "7:05:00" reads one digit and leaves the colon,
    // "17:05:00" reads two. A first character that is no digit is refused by digits() either way.
    if (rest().size() >= 2 && isDigit(text_[pos_ + 1])) return digits(2);
    return digits(1);
  }

  bool literal(char c) {
    if (rest().empty() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool spaces() {
    if (!literal(' ')) return false;
    while (literal(' ')) {
    }
    return true;
  }

  // "." or "," and one or more digits; nullopt when no fraction starts here,
  // -1 when the separator is not followed by a digit.
  std::optional<std::int32_t> fraction() {
    if (rest().empty() || (text_[pos_] != '.' && text_[pos_] != ',')) return std::nullopt;
    ++pos_;
    std::int32_t nanos = 0;
    int kept = 0;
    std::size_t start = pos_;
    while (!rest().empty() && isDigit(text_[pos_])) {
      // Digits past the ninth are consumed but dropped, not rounded. Nine digits give at most
      // 999999999, which fits in 32 bits.
      if (kept < kFractionDigits) {
        nanos = nanos * 10 + (text_[pos_] - '0');
        ++kept;
      }
      ++pos_;
    }
    if (pos_ == start) return -1;
    // Scales a short fraction up to nanoseconds: ".5" reads 5 with one digit kept, and eight more
    // multiplications make 500000000.
    for (; kept < kFractionDigits; ++kept) nanos *= 10;
    return nanos;
  }

  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::unexpected<base::Error> rejected(std::string_view text, std::string_view why) {
  std::string message = "parsing time \"";
  message.append(text).append("\": ").append(why);
  return base::fail(std::move(message));
}

// Call it right after a failed read, while the cursor still stands at the field. For "2022-5-01"
// the message ends with: cannot parse "5-01" as a two-digit month.
std::unexpected<base::Error> cannotParse(std::string_view text, const Cursor& at, std::string_view expected) {
  std::string why = "cannot parse \"";
  why.append(at.rest()).append("\" as ").append(expected);
  return rejected(text, why);
}

std::string twoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string fourDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", value);
  return buffer;
}

}  // namespace

bool IsFormDate(std::string_view text) {
  // The length check is needed because the parser accepts several spaces before the time: without
  // it "2022-05-01 " with a trailing space would pass. The midnight time is added only to satisfy
  // the parser.
  if (text.size() != 10) return false;
  auto parsed = ParseDateTime(std::string(text) + " 00:00:00");
  return parsed && parsed->year >= 1000;
}

base::Result<DateTime> ParseDateTime(std::string_view dateTime) {
  Cursor at(dateTime);
  DateTime result;

  auto year = at.digits(4);
  if (!year) return cannotParse(dateTime, at, "a four-digit year");
  result.year = *year;

  if (!at.literal('-')) return cannotParse(dateTime, at, "\"-\"");
  auto month = at.digits(2);
  if (!month) return cannotParse(dateTime, at, "a two-digit month");
  if (*month < 1 || *month > 12) return rejected(dateTime, "month out of range");
  result.month = *month;

  if (!at.literal('-')) return cannotParse(dateTime, at, "\"-\"");
  auto day = at.digits(2);
  if (!day) return cannotParse(dateTime, at, "a two-digit day");
  // Runs after the year and month are stored, since the limit depends on both: 29 February passes
  // for 2024 and fails for 2023.
  if (*day < 1 || *day > daysInMonth(result.year, result.month)) return rejected(dateTime, "day out of range");
  result.day = *day;

  // Only spaces separate date and time, so the "T" form written by FormatDateISO is not read back
  // here.
  if (!at.spaces()) return cannotParse(dateTime, at, "\" \"");
  auto hour = at.oneOrTwoDigits();
  if (!hour) return cannotParse(dateTime, at, "an hour");
  if (*hour > 23) return rejected(dateTime, "hour out of range");
  result.hour = *hour;

  if (!at.literal(':')) return cannotParse(dateTime, at, "\":\"");
  auto minute = at.digits(2);
  if (!minute) return cannotParse(dateTime, at, "a two-digit minute");
  if (*minute > 59) return rejected(dateTime, "minute out of range");
  result.minute = *minute;

  if (!at.literal(':')) return cannotParse(dateTime, at, "\":\"");
  auto second = at.digits(2);
  if (!second) return cannotParse(dateTime, at, "a two-digit second");
  if (*second > 59) return rejected(dateTime, "second out of range");
  result.second = *second;

  // An absent fraction leaves nanoseconds at 0. The test is for presence, so the -1 of a bare
  // separator enters the block and is rejected there.
  if (auto nanos = at.fraction()) {
    if (*nanos < 0) return rejected(dateTime, "fraction of a second without digits");
    result.nanoseconds = *nanos;
  }

  // A zone suffix such as "Z" or "+03:00" ends up here and is refused, rather than being silently
  // ignored.
  if (!at.rest().empty()) {
    std::string why = "extra text \"";
    why.append(at.rest()).append("\"");
    return rejected(dateTime, why);
  }
  return result;
}

std::string_view getMonthStr(std::string_view month) {
  for (const auto& [key, name] : kGenitiveMonths) {
    if (key == month) return name;
  }
  return {};
}

std::string FormatDateStr(const DateTime& date) {
  std::string out = std::to_string(date.day);
  // The month is padded first because the table is keyed by two-digit text: 5 becomes "05", which
  // finds "мая", while "5" would find nothing.
  out.append(" ").append(getMonthStr(twoDigits(date.month))).append(" ").append(fourDigits(date.year));
  return out;
}

std::string FormatDateForm(const DateTime& date) {
  std::string out = fourDigits(date.year);
  out.append("-").append(twoDigits(date.month)).append("-").append(twoDigits(date.day));
  return out;
}

std::string FormatDateISO(const DateTime& date) {
  std::string out = FormatDateForm(date);
  out.append("T").append(twoDigits(date.hour)).append(":").append(twoDigits(date.minute));
  out.append(":").append(twoDigits(date.second)).append("Z");
  return out;
}

std::string FormatDateRFC822(const DateTime& date) {
  static constexpr std::string_view weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::year_month_day ymd{std::chrono::year(date.year), std::chrono::month(date.month),
                                        std::chrono::day(date.day)};
  const std::chrono::weekday weekday{std::chrono::sys_days(ymd)};
  // iso_encoding counts Monday as 1 and Sunday as 7, hence the shift: 1 May 2022 is a Sunday, 7 -
  // 1 = 6, "Sun". The names are spelled out here so the output does not depend on a locale.
  std::string out(weekdays[weekday.iso_encoding() - 1]);
  // The month is used as an index without a check, so it must be within 1..12.
  out.append(", ").append(twoDigits(date.day)).append(" ").append(months[date.month - 1]).append(" ");
  out.append(fourDigits(date.year)).append(" ").append(twoDigits(date.hour)).append(":");
  out.append(twoDigits(date.minute)).append(":").append(twoDigits(date.second)).append(" +0000");
  return out;
}

}  // namespace helpers
