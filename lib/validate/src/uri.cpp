/*
 * Checks a request target by cutting it into parts and testing each against the characters its
 * place allows. isRequestTarget drops the fragment and the query and handles "*" and plain paths;
 * the rest goes to isAbsoluteUri, which splits off the scheme and, after "//", hands the authority
 * to isAuthority. There user information, host and port are told apart by their delimiters, so the
 * order of the cuts matters.
 */
#include "validate/uri.hpp"

#include <algorithm>
#include <cstdint>

#include <boost/url/ipv6_address.hpp>

namespace validate {

namespace {

constexpr std::uint32_t kMaxPort = 65535;

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(unsigned char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}
// Bytes of UTF-8 sequences: links are written by people, who write Cyrillic.
bool isNonAscii(unsigned char c) { return c >= 0x80; }

bool hasControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Every "%" starts two hex digits.
bool hasValidEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Both digits must lie inside the text: "%41" passes, "%4" at the end does not.
    if (i + 2 >= text.size()) return false;
    if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return false;
  return std::ranges::all_of(
      text.substr(1), [](unsigned char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// A registered host name, or with `colonAllowed` user information.
bool isNameText(std::string_view text, bool colonAllowed) {
  bool charsOk = std::ranges::all_of(text, [&](unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || isNonAscii(c) || c == '%' || (colonAllowed && c == ':');
  });
  return charsOk && hasValidEscapes(text);
}

bool isPort(std::string_view text) {
  if (!std::ranges::all_of(text, [](unsigned char c) { return isDigit(c); })) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value from overflowing however long the port is, as it never
    // exceeds 655359. Leading zeros are harmless, and an empty port passes.
    if (value > kMaxPort) return false;
  }
  return true;
}

// "v" HEXDIG+ "." ( unreserved / sub-delims / ":" )+
bool isIpFuture(std::string_view text) {
  // The shortest valid form has four characters, such as "v1.a".
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  auto dot = text.find('.');
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
  if (!std::ranges::all_of(text.substr(1, dot - 1), [](unsigned char c) { return isHex(c); })) return false;
  return std::ranges::all_of(text.substr(dot + 1),
                             [](unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
}

bool isIpLiteral(std::string_view inside) {
  if (isIpFuture(inside)) return true;
  return boost::urls::parse_ipv6_address(inside).has_value();
}

// [ userinfo "@" ] host [ ":" port ]
bool isAuthority(std::string_view authority) {
  // Splitting at the last "@" leaves any earlier one in the user information, where isNameText
  // refuses it.
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!isNameText(authority.substr(0, at), true)) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  // Brackets come before the search for a port because an IPv6 address contains colons itself.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1))) return false;
    auto after = authority.substr(close + 1);
    if (after.empty()) return true;
    if (after[0] != ':') return false;
    return isPort(after.substr(1));
  }
  // A second colon ends up in the port and fails there, so "host:80:90" is rejected.
  auto colon = authority.find(':');
  if (colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    if (!isPort(port)) return false;
  }
  return isNameText(authority, false);
}

bool isAbsoluteUri(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return false;
  auto rest = text.substr(colon + 1);
  // Without "//" there is no authority, and only the percent escapes of the rest are checked.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    // With no slash found, substr takes all that remains as the authority, and the path is then
    // empty.
    if (!isAuthority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return hasValidEscapes(rest);
}

}  // namespace

bool isRequestTarget(std::string_view text) {
  text = text.substr(0, text.find('#'));
  // Runs after the fragment is cut but before the query is, so a control byte in the query still
  // rejects the text.
  if (text.empty() || hasControlByte(text)) return false;
  if (text == "*") return true;
  auto beforeQuery = text.substr(0, text.find('?'));
  if (beforeQuery.starts_with('/')) return hasValidEscapes(beforeQuery);
  return isAbsoluteUri(beforeQuery);
}

}  // namespace validate
