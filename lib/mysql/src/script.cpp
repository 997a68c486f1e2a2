#include "mysql/script.hpp"

#include <cstddef>

namespace mysql {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "--" opens a comment only when white space (or the end) follows it.
bool opensDashComment(std::string_view text, std::size_t at) {
  return text.compare(at, 2, "--") == 0 && (at + 2 == text.size() || isSpace(text[at + 2]));
}

// Where the quoted text opened at `at` ends (one past its closing quote).
std::size_t skipQuoted(std::string_view text, std::size_t at) {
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
std::size_t skipComment(std::string_view text, std::size_t at) {
  if (text[at] == '#' || opensDashComment(text, at)) {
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
bool hasContent(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (isSpace(piece[i])) {
      ++i;
      continue;
    }
    const std::size_t past = skipComment(piece, i);
    if (past == i) return true;
    i = past;
  }
  return false;
}

std::string_view trimmed(std::string_view piece) {
  while (!piece.empty() && isSpace(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && isSpace(piece.back())) piece.remove_suffix(1);
  return piece;
}

}  // namespace

std::vector<std::string_view> splitStatements(std::string_view script) {
  std::vector<std::string_view> statements;
  std::size_t start = 0;
  std::size_t i = 0;
  auto cut = [&](std::size_t end) {
    const std::string_view piece = script.substr(start, end - start);
    if (hasContent(piece)) statements.push_back(trimmed(piece));
  };
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = skipQuoted(script, i);
    } else if (const std::size_t past = skipComment(script, i); past != i) {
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
