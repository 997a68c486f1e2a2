#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace handler {

// The route parameter "id" as a whole number: an optional sign and decimal
// digits within 64 bits. The route's integer constraint already admits only
// such text, so a failure here means the route table and the handler disagree.
// Inline, so that the admin handlers' library reads ids without linking the
// public one (which links it).
inline base::Result<std::int64_t> ParseRouteID(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);  // from_chars takes "-" but not "+"
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.starts_with('-') != text.starts_with('-') || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    const bool outOfRange = ec == std::errc::result_out_of_range;
    return base::fail("invalid id \"" + std::string(text) + "\"" + (outOfRange ? ": out of range" : ""));
  }
  return value;
}

}  // namespace handler
