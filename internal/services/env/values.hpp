#pragma once
// Numbers read from settings values. The settings themselves stay texts, as
// in the file; the service that uses one converts it here at start-up, so a
// mistyped value stops the start with a message naming the key.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/error.hpp"

namespace env {

// A whole number ("20"); white space at either end is ignored and an empty
// value (the key absent) gives `fallback`.
base::Result<std::size_t> Count(std::string_view key, std::string_view value, std::size_t fallback);

// A duration in seconds with at most three decimals ("30", "0.25"); white
// space at either end is ignored and an empty value gives `fallback`.
base::Result<std::chrono::milliseconds> Seconds(std::string_view key, std::string_view value,
                                                std::chrono::milliseconds fallback);

}  // namespace env
