/*
 * Compiles a route pattern into literal and parameter pieces, then matches a path by walking those
 * pieces from left to right with one position. "/Users/:id<int>/posts" becomes the literal
 * "/users/", the integer parameter "id" and the literal "/posts". Literals are folded once here,
 * and matching allocates only what the parameter list needs.
 */
#include "route_pattern.hpp"

#include <cstdint>

#include "base/ascii.hpp"

namespace http::detail {

std::string_view trimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool isInt64Text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Accumulate the magnitude; the negative side may reach one more than the positive.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never passes limit: after 922337203685477580 a positive
    // number may take a 7 but not an 8, a negative one may take the 8.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

RoutePattern::RoutePattern(std::string_view pattern) {
  pattern = trimTrailingSlashes(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != ':') {
      std::size_t end = pattern.find(':', i);
      if (end == std::string_view::npos) end = pattern.size();
      Piece literal;
      for (char c : pattern.substr(i, end - i)) literal.text.push_back(base::ascii::toLower(c));
      pieces_.push_back(std::move(literal));
      i = end;
      continue;
    }
    std::size_t end = pattern.find('/', i);
    if (end == std::string_view::npos) end = pattern.size();
    std::string_view name = pattern.substr(i + 1, end - i - 1);
    Piece param;
    param.isParam = true;
    if (name.ends_with("<int>")) {
      param.isInt = true;
      name.remove_suffix(5);
    }
    param.text = std::string(name);
    pieces_.push_back(std::move(param));
    i = end;
  }
}

bool RoutePattern::match(std::string_view path, RouteParams& params) const {
  const std::size_t before = params.size();
  if (matchPieces(path, params)) return true;
  // Pieces matched before the failing one have already appended their parameters; this drops them
  // and keeps the caller's earlier ones.
  params.resize(before);
  return false;
}

bool RoutePattern::matchPieces(std::string_view path, RouteParams& params) const {
  std::size_t at = 0;
  for (const Piece& piece : pieces_) {
    if (!piece.isParam) {
      if (!base::ascii::startsWithNoCase(path.substr(at), piece.text)) return false;
      at += piece.text.size();
      continue;
    }
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view value = path.substr(at, end - at);
    if (value.empty() || (piece.isInt && !isInt64Text(value))) return false;
    // The name is a view into this pattern's piece, so the pattern must outlive params.
    params.emplace_back(piece.text, value);
    at = end;
  }
  // Leftover text is a mismatch: "/users" against the pattern "/user" stops at 5 of 6.
  return at == path.size();
}

}  // namespace http::detail
