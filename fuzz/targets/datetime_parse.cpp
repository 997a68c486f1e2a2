// Publication dates: any text either fails or gives a valid calendar date,
// whose form text reads back as the same date.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "helpers/datetime.hpp"

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

void Expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = helpers::ParseDateTime(text);
  if (!parsed) return 0;
  const helpers::DateTime& date = *parsed;
  Expect(date.year >= 0 && date.year <= 9999);
  Expect(date.month >= 1 && date.month <= 12);
  Expect(date.day >= 1 && date.day <= DaysIn(date.year, date.month));
  Expect(date.hour >= 0 && date.hour <= 23 && date.minute >= 0 && date.minute <= 59);
  Expect(date.second >= 0 && date.second <= 59);
  Expect(date.nanoseconds >= 0 && date.nanoseconds <= 999999999);

  const std::string form = helpers::FormatDateForm(date);
  Expect(form.size() == 10);
  Expect(text.starts_with(form));  // the date part is written as it was read
  const std::string longForm = helpers::FormatDateStr(date);
  Expect(longForm.ends_with(form.substr(0, 4)));
  Expect(!helpers::getMonthStr(form.substr(5, 2)).empty());

  // The form text plus a midnight time reads back as the same day.
  auto again = helpers::ParseDateTime(form + " 00:00:00");
  Expect(again.has_value());
  Expect(again->year == date.year && again->month == date.month && again->day == date.day);
  return 0;
}
