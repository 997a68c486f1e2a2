#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"), for handlers that answer
// conditional requests themselves.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

std::string formatHttpDate(std::time_t when);
// The preferred form and the two obsolete ones; nullopt for anything else.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// Whether a GET that sent `ifModifiedSince` (the header's text) may be
// answered 304 for what changed last at `modified`: the date parses, is not
// older than `modified` and is not later than `now`. A date in the future is
// no date the client saw the answer with (a wrong clock, or a guess): it
// would keep what changes now from being sent.
bool isNotModifiedSince(std::string_view ifModifiedSince, std::time_t modified, std::time_t now);

}  // namespace http
