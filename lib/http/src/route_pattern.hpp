#pragma once
// A compiled route pattern and the matching rules every route follows:
// ASCII letters compare without case, trailing "/" characters are ignored
// (except for "/" itself), the path is compared as sent (no decoding), and a
// parameter takes one non-empty segment whose raw text is handed on.

#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http::detail {

// Parameter values found by a match: name and the raw stretch of the path.
using RouteParams = std::pmr::vector<std::pair<std::string_view, std::string_view>>;

char FoldAscii(char c);
bool EqualsFolded(std::string_view a, std::string_view b);
bool StartsWithFolded(std::string_view text, std::string_view prefix);
// The path with its trailing "/" characters removed, unless it is one character long.
std::string_view TrimTrailingSlashes(std::string_view path);
// Optional sign and one or more digits whose value fits a signed 64-bit integer.
bool IsInt64Text(std::string_view text);

class RoutePattern {
 public:
  explicit RoutePattern(std::string_view pattern);

  // Matches an already trimmed routing path. On success the parameters are
  // appended to `params` (views into `path`); on failure `params` is unchanged.
  bool match(std::string_view path, RouteParams& params) const;

 private:
  struct Piece {
    bool isParam = false;
    bool isInt = false;
    std::string text;  // folded literal text, or the parameter's name
  };
  bool matchPieces(std::string_view path, RouteParams& params) const;

  std::vector<Piece> pieces_;
};

}  // namespace http::detail
