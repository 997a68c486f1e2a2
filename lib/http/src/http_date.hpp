#pragma once
#include <cstddef>

#include "http/http_date.hpp"

namespace http {

// The same into `out` (at least kHttpDateSize bytes); returns the length.
inline constexpr std::size_t kHttpDateSize = 29;
std::size_t formatHttpDate(std::time_t when, char* out);

namespace detail {

using http::formatHttpDate;
using http::kHttpDateSize;
using http::parseHttpDate;

}  // namespace detail
}  // namespace http
