#pragma once
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace admin {

// The route parameter "id" as a whole number: an optional sign and decimal
// digits within 64 bits. The route's integer constraint already admits only
// such text, so a failure here means the route table and the handler disagree.
base::Result<std::int64_t> ParseRouteID(std::string_view text);

}  // namespace admin
