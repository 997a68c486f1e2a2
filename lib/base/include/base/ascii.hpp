#pragma once
// ASCII character classes, case folding, case-insensitive comparison and hex digits, for the
// protocol words, names and escapes that are ASCII by definition (header and
// parameter names, URL schemes, media types, SMTP keywords, percent escapes).
// Independent of the C locale: bytes outside A-Z and a-z never change.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLower(c);
  return out;
}

inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toUpper(c);
  return out;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Where `needle` first occurs in `text`, ignoring case; npos when nowhere.
constexpr std::size_t findNoCase(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (startsWithNoCase(text.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

constexpr bool containsNoCase(std::string_view text, std::string_view needle) {
  return findNoCase(text, needle) != std::string_view::npos;
}

// The value of a hex digit (either case), -1 for any other byte.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte written as the two hex digits `high` and `low` ("4", "1" -> 'A'),
// nothing when either is not a hex digit.
constexpr std::optional<char> hexByte(char high, char low) {
  const int h = hexValue(high);
  const int l = hexValue(low);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<char>(h * 16 + l);
}

}  // namespace base::ascii
