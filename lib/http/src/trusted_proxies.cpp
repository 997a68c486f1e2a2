/*
 * Works out which address a request counts as coming from. Texts become a family and bytes through
 * inet_pton, so spelling plays no part when an address is compared with a range. The constructor
 * keeps the ranges it can read, contains() tests one address against them, and clientOf() repeats
 * that test while it walks the forwarded hops from right to left. These lookups are const and
 * leave the ranges as they are.
 */
#include "trusted_proxies.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace http::detail {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // substr() throws for a start past the end, so a text of blanks alone has to return here.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// `text` as an address of either family: its family and bytes.
struct Parsed {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Parsed> parsed(std::string_view text) {
  // inet_pton needs a terminating NUL, which a view does not promise.
  const std::string copy(trimmed(text));
  Parsed address;
  for (const int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, copy.c_str(), address.bytes.data()) == 1) {
      address.family = family;
      return address;
    }
  }
  return std::nullopt;
}

unsigned bitsOf(int family) { return family == AF_INET ? 32 : 128; }

// "address" or "address/prefix", the prefix within the family's bits.
std::optional<std::pair<Parsed, unsigned>> rangeOf(std::string_view text) {
  text = trimmed(text);
  const std::size_t slash = text.find('/');
  const auto address = parsed(text.substr(0, slash));
  if (!address) return std::nullopt;
  if (slash == std::string_view::npos) return std::pair{*address, bitsOf(address->family)};
  const std::string_view digits = text.substr(slash + 1);
  unsigned prefix = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix > bitsOf(address->family)) {
    return std::nullopt;
  }
  return std::pair{*address, prefix};
}

}  // namespace

std::string canonicalAddress(std::string_view text) {
  const auto address = parsed(text);
  std::array<char, INET6_ADDRSTRLEN> spelled{};
  if (!address || inet_ntop(address->family, address->bytes.data(), spelled.data(), spelled.size()) == nullptr) {
    return {};
  }
  return std::string(spelled.data());
}

bool isAddressOrRange(std::string_view text) { return rangeOf(text).has_value(); }

}  // namespace http::detail

namespace http {

bool isTrustedProxyEntry(std::string_view text) { return detail::isAddressOrRange(text); }

}  // namespace http

namespace http::detail {

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses) {
  for (const std::string& text : addresses) {
    if (const auto range = rangeOf(text)) ranges_.push_back({range->first.family, range->first.bytes, range->second});
  }
}

bool TrustedProxies::contains(std::string_view address) const {
  const auto member = parsed(address);
  if (!member) return false;
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& range) {
    if (range.family != member->family) return false;
    const unsigned whole = range.prefix / 8, rest = range.prefix % 8;
    if (!std::equal(range.bytes.begin(), range.bytes.begin() + whole, member->bytes.begin())) return false;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    // The test of rest comes first because a /128 range has whole at 16, one past the last byte.
    return rest == 0 || (range.bytes[whole] & mask) == (member->bytes[whole] & mask);
  });
}

std::string TrustedProxies::clientOf(std::string_view peer, std::string_view forwardedFor) const {
  std::string client(peer);
  if (!contains(peer)) return client;
  std::string_view rest = forwardedFor;
  while (!trimmed(rest).empty()) {
    const std::size_t comma = rest.rfind(',');
    const std::string_view hop = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (trimmed(hop).empty()) continue;
    std::string address = canonicalAddress(hop);
    // One unreadable hop also discards the trusted hops read before it.
    if (address.empty()) return std::string(peer);
    client = std::move(address);
    if (!contains(client)) return client;
  }
  return client;
}

}  // namespace http::detail
