#include "trusted_proxies.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace http::detail {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string canonicalAddress(std::string_view text) {
  const std::string copy(trimmed(text));
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  std::array<char, INET6_ADDRSTRLEN> spelled{};
  for (const int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, copy.c_str(), bytes.data()) == 1 &&
        inet_ntop(family, bytes.data(), spelled.data(), spelled.size()) != nullptr) {
      return std::string(spelled.data());
    }
  }
  return {};
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses) {
  for (const std::string& text : addresses) {
    std::string address = canonicalAddress(text);
    if (!address.empty()) addresses_.push_back(std::move(address));
  }
}

bool TrustedProxies::contains(std::string_view address) const {
  return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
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
    if (address.empty()) return std::string(peer);
    client = std::move(address);
    if (!contains(client)) return client;
  }
  return client;
}

}  // namespace http::detail
