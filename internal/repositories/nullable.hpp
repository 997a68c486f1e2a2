#pragma once
// Reading NULL-able columns into the records' NullableString.

#include <optional>
#include <string>

#include "models/nullable_string.hpp"

namespace repositories {

inline models::NullableString ToNullableString(std::optional<std::string> value) {
  if (!value) return {};
  return models::NullableString{std::move(*value), true};
}

}  // namespace repositories
