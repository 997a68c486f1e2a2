/*
 * Splits the text of the host setting into endpoints of host and port. ParseHosts cuts a list at
 * its commas and passes each trimmed entry to parseEntry, which finds the entry's port or falls
 * back to the default one.
 */
#include "services/db/hosts.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace db {
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

mysql::Endpoint parseEntry(std::string_view entry, std::string_view dbPort) {
  // "[::1]:3306" gives host "::1" and port "3306"; "[::1]" takes dbPort. Without a closing bracket
  // the entry falls through to the colon rule below.
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = entry.substr(close + 1);
      const std::string_view port = rest.starts_with(':') ? rest.substr(1) : dbPort;
      return {std::string(entry.substr(1, close - 1)), std::string(port)};
    }
  }
  const auto colon = entry.rfind(':');
  // One colon followed by digits is a port; an IPv6 address has several.
  if (colon != std::string_view::npos && entry.find(':') == colon && allDigits(entry.substr(colon + 1)))
    return {std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
  return {std::string(entry), std::string(dbPort)};
}

}  // namespace

std::vector<mysql::Endpoint> ParseHosts(std::string_view dbHost, std::string_view dbPort) {
  // One server is taken exactly as written, as it always was.
  if (dbHost.find(',') == std::string_view::npos) return {{std::string(dbHost), std::string(dbPort)}};
  std::vector<mysql::Endpoint> servers;
  while (true) {
    const auto comma = dbHost.find(',');
    // At the last entry `comma` is npos, and substr then takes all that is left.
    const std::string_view entry = base::trimSpace(dbHost.substr(0, comma));
    if (!entry.empty()) servers.push_back(parseEntry(entry, dbPort));
    if (comma == std::string_view::npos) break;
    dbHost.remove_prefix(comma + 1);
  }
  // Init takes front() of the result unchecked, so the list must never be empty.
  if (servers.empty()) servers.push_back({"", std::string(dbPort)});
  return servers;
}

}  // namespace db
