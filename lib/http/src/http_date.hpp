#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http::detail {

std::string FormatHttpDate(std::time_t when);
// The same into `out` (at least kHttpDateSize bytes); returns the length.
inline constexpr std::size_t kHttpDateSize = 29;
std::size_t FormatHttpDate(std::time_t when, char* out);
// The preferred form and the two obsolete ones; nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace http::detail
