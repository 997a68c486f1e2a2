#include "validate/plural.hpp"

namespace validate {

namespace {

bool hasFraction(std::string_view number) { return number.find_first_of(".,") != std::string_view::npos; }

// The last two digits of the integer written in `number` are all the plural
// rules look at, so numbers of any length work.
unsigned lastTwoDigits(std::string_view number) {
  unsigned value = 0;
  unsigned seen = 0;
  for (auto it = number.rbegin(); it != number.rend() && seen < 2; ++it) {
    if (*it < '0' || *it > '9') break;
    value += static_cast<unsigned>(*it - '0') * (seen == 0 ? 1 : 10);
    ++seen;
  }
  return value;
}

}  // namespace

PluralCategory eastSlavicCardinal(std::string_view number) {
  if (hasFraction(number)) return PluralCategory::other;
  unsigned mod100 = lastTwoDigits(number);
  unsigned mod10 = mod100 % 10;
  if (mod10 == 1 && mod100 != 11) return PluralCategory::one;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralCategory::few;
  return PluralCategory::many;
}

PluralCategory oneOtherCardinal(std::string_view number) {
  if (number == "1") return PluralCategory::one;
  return PluralCategory::other;
}

}  // namespace validate
