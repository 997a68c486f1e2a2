/*
 * Builds a message by recursion over the arguments: each step copies the pattern up to the next
 * {}, appends one argument and passes on the tail of the pattern with the remaining arguments.
 */
#pragma once
// textf("a {} b {}", x, y): builds a message, each {} taking the next
// argument ({{ and }} stand for braces). Arguments: anything convertible to
// std::string_view, char, integers.

#include <concepts>
#include <string>
#include <string_view>

namespace html::detail {

inline void appendArg(std::string& out, std::string_view s) { out += s; }
inline void appendArg(std::string& out, char c) { out.push_back(c); }
template <std::integral I>
requires(!std::same_as<I, char> && !std::same_as<I, bool>) void appendArg(std::string& out, I i) {
  out += std::to_string(i);
}

// Ends the recursion. With no arguments left, a further {} is copied as it stands, while {{ still
// becomes {.
inline void textfRest(std::string& out, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    out.push_back(pattern[i]);
    if ((pattern[i] == '{' || pattern[i] == '}') && i + 1 < pattern.size() && pattern[i + 1] == pattern[i]) ++i;
  }
}

// If the pattern runs out first, the loop ends and the arguments not yet used are dropped.
template <class First, class... Rest>
void textfRest(std::string& out, std::string_view pattern, const First& first, const Rest&... rest) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A doubled brace uses up no argument: "{{}}" gives "{}".
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      if constexpr (std::is_convertible_v<const First&, std::string_view>) {
        appendArg(out, std::string_view(first));
      } else {
        appendArg(out, first);
      }
      textfRest(out, pattern.substr(i + 2), rest...);
      return;
    }
    out.push_back(c);
  }
}

template <class... Args>
std::string textf(std::string_view pattern, const Args&... args) {
  std::string out;
  textfRest(out, pattern, args...);
  return out;
}

}  // namespace html::detail
