#pragma once
// The process's one logger: a line on standard error, prefixed with the local
// date and time as "YYYY/MM/DD HH:MM:SS ". Line breaks inside the message
// become spaces, so one call is one line. Safe to call from any thread; lines
// never interleave.

#include <string>
#include <string_view>

namespace base {

void logLine(std::string_view message);

// The prefix for a given moment, exposed for tests: "2026/12/21 09:05:07 ".
std::string logPrefix(long long unixSeconds);

}  // namespace base
