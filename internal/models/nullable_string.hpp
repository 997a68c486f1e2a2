#pragma once
#include <string>

namespace models {

// Text read from a column that may hold NULL: NULL reads as the empty text with
// Valid false. Conversions read only String, so an absent value is empty text.
struct NullableString {
  std::string String;
  bool Valid = false;

  bool operator==(const NullableString&) const = default;
};

}  // namespace models
