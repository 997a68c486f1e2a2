#pragma once
// The route table: per method, the entries in registration order. Filled on
// one thread before serving starts, read-only (and so lock-free) afterwards.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.hpp"
#include "route_pattern.hpp"

namespace http::detail {

// The nine methods the server knows, in the order an "Allow" header lists them.
inline constexpr std::array<std::string_view, 9> kMethods = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                             "CONNECT", "OPTIONS", "TRACE", "PATCH"};
// Index into kMethods, compared case-sensitively; -1 for any other text.
int methodIndex(std::string_view method);

struct RouteEntry {
  // A prefix entry (a step) matches every path beginning with its folded
  // prefix and never counts as a route for the 405 answer.
  bool isPrefix = false;
  std::string prefix;  // folded, trailing "/" removed
  RoutePattern pattern{""};
  Handler handler;
  bool builtin = false;  // shipped step that never blocks

  bool matches(std::string_view path, RouteParams& params) const;
};

class RouteTable {
 public:
  void addRoute(int method, std::string_view pattern, Handler handler);
  void addPrefix(int method, std::string_view prefix, Handler handler);

  const std::vector<RouteEntry>& entries(int method) const { return entries_[method]; }

  // True when every entry a walk of this path could run is a shipped step,
  // so the walk runs no user code.
  bool onlyBuiltinSteps(int method, std::string_view path) const;

  // The error that ends a walk that ran off the end: 405 (with `allow` set to
  // the methods having a route for the trimmed `path`) or 404 naming the
  // routing path as sent (`allow` left empty).
  base::Error endOfWalk(int method, std::string_view path, std::string_view rawPath, std::string& allow) const;

 private:
  std::array<std::vector<RouteEntry>, kMethods.size()> entries_;
};

}  // namespace http::detail
