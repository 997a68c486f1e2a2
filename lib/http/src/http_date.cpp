/*
 * Formats and parses HTTP dates in UTC and decides whether a client's copy is still current.
 */
#include "http_date.hpp"

#include <array>

namespace http {

std::size_t formatHttpDate(std::time_t when, char* out) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  // The size passed counts the terminating NUL, so out needs room for 29 + 1 = 30 bytes.
  return std::strftime(out, kHttpDateSize + 1, "%a, %d %b %Y %H:%M:%S GMT", &parts);
}

std::string formatHttpDate(std::time_t when) {
  std::array<char, kHttpDateSize + 1> text{};
  return std::string(text.data(), formatHttpDate(when, text.data()));
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  static constexpr std::array<const char*, 3> kForms = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  const std::string copy(text);
  for (const char* form : kForms) {
    std::tm parts{};
    const char* end = strptime(copy.c_str(), form, &parts);
    // Text left over after the form counts as a mismatch, so a valid date followed by other
    // characters is rejected.
    if (end != nullptr && *end == '\0') return timegm(&parts);
  }
  return std::nullopt;
}

bool isNotModifiedSince(std::string_view ifModifiedSince, std::time_t modified, std::time_t now) {
  const std::optional<std::time_t> since = parseHttpDate(ifModifiedSince);
  // With modified 100 and now 200, a date of 100 or 150 gives true, while 99, 201 or unreadable
  // text gives false.
  return since && *since >= modified && *since <= now;
}

}  // namespace http
