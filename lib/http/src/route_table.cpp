/*
 * Stores each handler under its method's index and answers two questions about a path: whether
 * user code could run for it, and which error ends a walk that nothing answered. Both go through
 * RouteEntry::matches(), which hides whether an entry is a prefix or a pattern. Method indexes are
 * not range-checked, so callers must stop the -1 of methodIndex() first, as Server::add() does.
 */
#include "route_table.hpp"

#include <array>
#include <cstddef>

#include "base/ascii.hpp"
#include "builtin_step.hpp"
#include "http/http_error.hpp"

namespace http::detail {

int methodIndex(std::string_view method) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == method) return static_cast<int>(i);
  }
  return -1;
}

bool RouteEntry::matches(std::string_view path, RouteParams& params) const {
  if (isPrefix) return base::ascii::startsWithNoCase(path, prefix);
  return pattern.match(path, params);
}

void RouteTable::addRoute(int method, std::string_view pattern, Handler handler) {
  RouteEntry entry;
  entry.pattern = RoutePattern(pattern);
  // Must come before the move below, which leaves handler unspecified.
  entry.builtin = isBuiltinStep(handler);
  entry.handler = std::move(handler);
  entries_[method].push_back(std::move(entry));
}

void RouteTable::addPrefix(int method, std::string_view prefix, Handler handler) {
  RouteEntry entry;
  entry.isPrefix = true;
  prefix = trimTrailingSlashes(prefix);
  // "/" and "" both mean every path; an empty prefix is the simplest form of that.
  if (prefix == "/") prefix = "";
  for (char c : prefix) entry.prefix.push_back(base::ascii::toLower(c));
  entry.builtin = isBuiltinStep(handler);
  entry.handler = std::move(handler);
  entries_[method].push_back(std::move(entry));
}

bool RouteTable::onlyBuiltinSteps(int method, std::string_view path) const {
  // Asked for every request: the parameters found go to the stack.
  std::array<std::byte, 256> buffer;
  std::pmr::monotonic_buffer_resource onStack(buffer.data(), buffer.size());
  RouteParams scratch(&onStack);
  for (const RouteEntry& entry : entries_[method]) {
    // A shipped step cannot change the result, so its match is not tried.
    if (entry.builtin) continue;
    if (entry.matches(path, scratch)) return false;
    scratch.clear();
  }
  return true;
}

base::Error RouteTable::endOfWalk(int method, std::string_view path, std::string_view rawPath,
                                  std::string& allow) const {
  allow.clear();
  RouteParams scratch;
  for (std::size_t m = 0; m < kMethods.size(); ++m) {
    // Only other methods belong in the list: a GET for a path that has just a POST route gives 405
    // with "POST".
    if (static_cast<int>(m) == method) continue;
    for (const RouteEntry& entry : entries_[m]) {
      if (entry.isPrefix || !entry.matches(path, scratch)) continue;
      if (!allow.empty()) allow += ", ";
      allow += kMethods[m];
      // One matching route is enough; going on would list the method twice.
      break;
    }
    scratch.clear();
  }
  if (!allow.empty()) return httpError(405, "Method Not Allowed");
  return httpError(404, "Cannot " + std::string(kMethods[method]) + " " + std::string(rawPath));
}

}  // namespace http::detail
