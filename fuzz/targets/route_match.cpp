// The route table and its patterns. Mode 0 walks a fixed table like the
// blog's with a fuzzed request target; mode 1 compiles a fuzzed pattern and
// matches a fuzzed path against it. Parameters must be non-empty stretches of
// the path without "/", integer parameters must read as 64-bit integers, and
// case or trailing slashes of the path must not change the outcome.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange.hpp"
#include "http/http_error.hpp"
#include "route_pattern.hpp"
#include "route_table.hpp"

namespace {

using http::detail::RouteParams;
using http::detail::RoutePattern;

void Expect(bool condition) {
  if (!condition) std::abort();
}

// Compares addresses, not text: a parameter must be a view into the very buffer that was matched,
// and an equal copy elsewhere fails.
bool Within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool ReadsAsInt64(std::string_view text) {
  // std::from_chars takes no leading plus, so one is removed: "+5" is read as "5". The end test
  // below rejects "5x", and a number beyond 64 bits comes back as an error.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.starts_with('-') && text.size() > 1 && text[1] == '-') return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Matching appends to a shared list, so `from` skips the parameters that earlier entries left and
// that were checked against this path already.
void CheckParams(const RouteParams& params, std::size_t from, std::string_view path) {
  for (std::size_t i = from; i < params.size(); ++i) {
    const auto& [name, value] = params[i];
    Expect(!value.empty() && Within(value, path));
    Expect(value.find('/') == std::string_view::npos);
    (void)name;
  }
}

// Changes ASCII letters only, so the length stays the same and bytes of multi-byte characters are
// left alone.
std::string Folded(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

http::detail::RouteTable MakeTable() {
  using http::detail::methodIndex;
  http::detail::RouteTable table;
  // The handlers are placeholders: this target matches entries but does not call them.
  auto none = [](http::RequestContext&) -> base::Status { return {}; };
  for (int m : {methodIndex("GET"), methodIndex("HEAD")}) {
    table.addRoute(m, "/", none);
    table.addRoute(m, "/tag/:tag", none);
    table.addRoute(m, "/article/:article", none);
  }
  for (int m = 0; m < static_cast<int>(http::detail::kMethods.size()); ++m) {
    table.addPrefix(m, "/admin", none);
    table.addRoute(m, "/admin/article/add", none);
    table.addRoute(m, "/admin/article/edit/:id<int>", none);
    table.addRoute(m, "/admin/tag/delete/:id<int>", none);
    table.addRoute(m, "/admin/:a/:b<int>/x/:c", none);
  }
  table.addRoute(methodIndex("GET"), "/admin/metrics/", none);
  table.addPrefix(methodIndex("GET"), "/", none);
  return table;
}

// The integer constraint, checked per pattern piece.
void CheckIntParams(const RouteParams& params, std::size_t from) {
  for (std::size_t i = from; i < params.size(); ++i) {
    // These are the names MakeTable declares with <int>. An integer parameter added there under
    // another name has to be added here, or it goes unchecked.
    if (params[i].first == "id" || params[i].first == "b") Expect(ReadsAsInt64(params[i].second));
  }
}

void FuzzTable(int method, std::string_view target) {
  static const http::detail::RouteTable table = MakeTable();
  const std::string_view routing = http::detail::routingPath(target);
  // The routing path is normally a slice of the target; the one accepted exception is a plain "/"
  // that lives elsewhere.
  Expect(Within(routing, target) || routing == "/");
  const std::string_view path = http::detail::trimTrailingSlashes(routing);
  // This string and the next are kept in named variables because the parameters matched from them
  // are views into their memory.
  const std::string upper = Folded(path, true);
  const std::string slashed = std::string(path) + "//";
  RouteParams params;
  for (const auto& entry : table.entries(method)) {
    const std::size_t before = params.size();
    const bool matched = entry.matches(path, params);
    if (!matched) {
      // A failed match must take back whatever it had captured, or later entries would inherit
      // stray parameters.
      Expect(params.size() == before);
      continue;
    }
    CheckParams(params, before, path);
    CheckIntParams(params, before);
    RouteParams other;
    Expect(entry.matches(upper, other));
    other.clear();
    // For "/tag/x" the table sees "/tag/x//" after trimming, which must match the same entry
    // again.
    if (!path.empty()) Expect(entry.matches(http::detail::trimTrailingSlashes(slashed), other));
  }
  std::string allow;
  const int end = http::statusOf(table.endOfWalk(method, path, routing, allow));
  Expect(end == 404 || end == 405);
  // The list of allowed methods is filled exactly when the walk ends in 405.
  Expect((end == 405) == !allow.empty());
}

void FuzzPattern(std::string_view input) {
  // The first newline separates pattern and path: "/tag/:t\n/tag/a/" tries the path "/tag/a/",
  // trimmed, against "/tag/:t". Later newlines belong to the path.
  const std::size_t split = input.find('\n');
  if (split == std::string_view::npos) return;
  const RoutePattern pattern(input.substr(0, split));
  const std::string_view path = http::detail::trimTrailingSlashes(input.substr(split + 1));
  RouteParams params;
  if (!pattern.match(path, params)) {
    Expect(params.empty());
    return;
  }
  CheckParams(params, 0, path);
  RouteParams other;
  // The lowered path is a temporary that dies with this statement, leaving the views in `other`
  // dangling, so only their number may be used afterwards.
  Expect(pattern.match(Folded(path, false), other));
  Expect(other.size() == params.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The top bit selects the mode. In table mode the remainder keeps the method index in range for
  // any first byte.
  if (data[0] & 0x80) {
    FuzzPattern(rest);
  } else {
    FuzzTable(data[0] % http::detail::kMethods.size(), rest);
  }
  return 0;
}
