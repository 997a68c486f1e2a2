#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"), for handlers that answer
// conditional requests themselves.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

std::string FormatHttpDate(std::time_t when);
// The preferred form and the two obsolete ones; nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace http
