#include "mysql/script.hpp"

#include <cstddef>

namespace mysql {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "--" opens a comment only when white space (or the end) follows it.
bool opens_dash_comment(std::string_view text, std::size_t at) {
  return text.compare(at, 2, "--") == 0 && (at + 2 == text.size() || is_space(text[at + 2]));
}

// Where the quoted text opened at `at` ends (one past its closing quote).
std::size_t skip_quoted(std::string_view text, std::size_t at) {
  const char quote = text[at];
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && quote != '`') {
      ++i;
      continue;
    }
    if (text[i] == quote) return i + 1;
  }
  return text.size();
}

// One past the comment that opens at `at`, or `at` when none does.
std::size_t skip_comment(std::string_view text, std::size_t at) {
  if (text[at] == '#' || opens_dash_comment(text, at)) {
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end + 1;
  }
  if (text.compare(at, 2, "/*") == 0) {
    const std::size_t end = text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  return at;
}

// True when `piece` holds something besides white space and comments.
bool has_content(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (is_space(piece[i])) {
      ++i;
      continue;
    }
    const std::size_t past = skip_comment(piece, i);
    if (past == i) return true;
    i = past;
  }
  return false;
}

std::string_view trimmed(std::string_view piece) {
  while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && is_space(piece.back())) piece.remove_suffix(1);
  return piece;
}

}  // namespace

std::vector<std::string_view> split_statements(std::string_view script) {
  std::vector<std::string_view> statements;
  std::size_t start = 0;
  std::size_t i = 0;
  auto cut = [&](std::size_t end) {
    const std::string_view piece = script.substr(start, end - start);
    if (has_content(piece)) statements.push_back(trimmed(piece));
  };
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = skip_quoted(script, i);
    } else if (const std::size_t past = skip_comment(script, i); past != i) {
      i = past;
    } else if (c == ';') {
      cut(i);
      start = ++i;
    } else {
      ++i;
    }
  }
  cut(script.size());
  return statements;
}

}  // namespace mysql
