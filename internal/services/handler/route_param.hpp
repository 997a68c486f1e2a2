#pragma once
// Route parameters arrive as the path sent them, undecoded: a link to
// /tag/тест arrives as /tag/%D1%82%D0%B5%D1%81%D1%82. Stored addresses are
// looked up as sent first (a row may hold the escaped spelling), then, when
// that finds nothing, percent-decoded.

#include <optional>
#include <string>
#include <string_view>

#include "mysql/error.hpp"

namespace handler {

// The percent-decoded form of `raw` when it differs from `raw`; nothing when
// it is the same or holds a malformed escape. "+" stays "+".
std::optional<std::string> PercentDecoded(std::string_view raw);

// `find(raw)`, or `find` of the decoded form when that reports mysql::kNoRows
// and the decoded form differs.
template <class Find>
auto FindByParam(std::string_view raw, Find&& find) -> decltype(find(raw)) {
  auto found = find(raw);
  if (found || found.error() != mysql::kNoRows) return found;
  const std::optional<std::string> decoded = PercentDecoded(raw);
  if (!decoded) return found;
  return find(std::string_view(*decoded));
}

}  // namespace handler
