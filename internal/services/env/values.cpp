/*
 * Turns settings texts into counts and durations. Both converters trim the text, return the
 * fallback when nothing is left, and otherwise accept plain digits through one shared parser that
 * also enforces the upper bound. A text that does not parse becomes an error quoting the key, the
 * untrimmed value and the expected form.
 */
#include "services/env/values.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "base/unicode.hpp"

namespace env {
namespace {

// Largest value taken: far beyond any sound limit, small enough that no
// conversion to milliseconds or sum of durations overflows.
constexpr std::size_t kMaxValue = 1'000'000'000;

bool parseWhole(std::string_view text, std::size_t& out) {
  if (text.empty()) return false;
  // For an unsigned type from_chars takes no sign or white space and stops at the first non-digit,
  // so "12x" yields 12 and is refused by the end comparison.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out <= kMaxValue;
}

base::Error invalid(std::string_view key, std::string_view value, std::string_view expected) {
  return base::Error{std::string(key) + "=" + std::string(value) + ": expected " + std::string(expected)};
}

}  // namespace

base::Result<std::size_t> Count(std::string_view key, std::string_view value, std::size_t fallback) {
  const std::string_view text = base::trimSpace(value);
  if (text.empty()) return fallback;
  std::size_t count = 0;
  if (!parseWhole(text, count)) return base::fail(invalid(key, value, "a whole number"));
  return count;
}

base::Result<std::chrono::milliseconds> Seconds(std::string_view key, std::string_view value,
                                                std::chrono::milliseconds fallback) {
  const std::string_view text = base::trimSpace(value);
  if (text.empty()) return fallback;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  std::size_t seconds = 0, thousandths = 0;
  const bool fractionOk =
      dot == std::string_view::npos || (!fraction.empty() && fraction.size() <= 3 && parseWhole(fraction, thousandths));
  if (!parseWhole(whole, seconds) || !fractionOk) {
    return base::fail(invalid(key, value, "a number of seconds such as 30 or 0.5"));
  }
  // Scales by the digits written, so leading zeros count: "0.05" gives 5 from two digits, and one
  // step makes it 50 ms.
  for (std::size_t digits = fraction.size(); digits < 3; ++digits) thousandths *= 10;
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + thousandths));
}

}  // namespace env
