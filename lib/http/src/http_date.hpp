#pragma once
#include <cstddef>

#include "http/http_date.hpp"

namespace http {

// The same into `out` (at least kHttpDateSize bytes); returns the length.
inline constexpr std::size_t kHttpDateSize = 29;
std::size_t FormatHttpDate(std::time_t when, char* out);

namespace detail {

using http::FormatHttpDate;
using http::kHttpDateSize;
using http::ParseHttpDate;

}  // namespace detail
}  // namespace http
