#include "services/config/server_limits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace config {
namespace {

// Larger values are surely a slip; a year of seconds or a billion connections.
constexpr std::uint64_t kLargest = 1'000'000'000;

std::optional<std::uint64_t> WholeNumber(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > kLargest) return std::nullopt;
  return value;
}

void Seconds(http::ServerSettings& settings, std::chrono::milliseconds http::ServerSettings::*field,
             std::uint64_t value) {
  settings.*field = std::chrono::seconds(value);
}

struct Limit {
  const char* key;
  const std::string& (interfaces::IEnv::*get)() const;
  void (*apply)(http::ServerSettings&, std::uint64_t);
};

const std::array<Limit, 8> kLimits{{
    {"HTTP_IDLE_TIMEOUT", &interfaces::IEnv::GetHTTPIdleTimeout,
     [](http::ServerSettings& s, std::uint64_t v) { Seconds(s, &http::ServerSettings::idleTimeout, v); }},
    {"HTTP_HEADER_TIMEOUT", &interfaces::IEnv::GetHTTPHeaderTimeout,
     [](http::ServerSettings& s, std::uint64_t v) { Seconds(s, &http::ServerSettings::headerTimeout, v); }},
    {"HTTP_BODY_TIMEOUT", &interfaces::IEnv::GetHTTPBodyTimeout,
     [](http::ServerSettings& s, std::uint64_t v) { Seconds(s, &http::ServerSettings::bodyTimeout, v); }},
    {"HTTP_BODY_MIN_RATE", &interfaces::IEnv::GetHTTPBodyMinRate,
     [](http::ServerSettings& s, std::uint64_t v) { s.bodyMinRate = static_cast<std::size_t>(v); }},
    {"HTTP_BODY_MAX_TIME", &interfaces::IEnv::GetHTTPBodyMaxTime,
     [](http::ServerSettings& s, std::uint64_t v) { Seconds(s, &http::ServerSettings::bodyMaxTime, v); }},
    {"HTTP_MAX_CONNECTIONS", &interfaces::IEnv::GetHTTPMaxConnections,
     [](http::ServerSettings& s, std::uint64_t v) { s.maxConnections = static_cast<std::size_t>(v); }},
    {"HTTP_ADDRESS_SHARE", &interfaces::IEnv::GetHTTPAddressShare,
     [](http::ServerSettings& s, std::uint64_t v) { s.addressShare = static_cast<std::size_t>(v); }},
    {"HTTP_STOP_TIMEOUT", &interfaces::IEnv::GetHTTPStopTimeout,
     [](http::ServerSettings& s, std::uint64_t v) { Seconds(s, &http::ServerSettings::stopTimeout, v); }},
}};

// The addresses of TRUSTED_PROXIES, separated by commas or white space.
std::vector<std::string> ProxyAddresses(const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(", \t", at)) != std::string::npos) {
    const std::size_t end = std::min(text.find_first_of(", \t", at), text.size());
    addresses.push_back(text.substr(at, end - at));
    at = end;
  }
  return addresses;
}

}  // namespace

void ApplyServerLimits(const interfaces::IEnv& env, http::ServerSettings& settings) {
  for (const Limit& limit : kLimits) {
    const std::string& text = (env.*limit.get)();
    if (text.empty()) continue;
    const std::optional<std::uint64_t> value = WholeNumber(text);
    if (!value) {
      base::logLine(std::string(limit.key) + "=" + text + " is not a whole number; the default stays");
      continue;
    }
    limit.apply(settings, *value);
  }
  settings.trustedProxies.clear();
  for (std::string& address : ProxyAddresses(env.GetTrustedProxies())) {
    if (http::isTrustedProxyEntry(address)) {
      settings.trustedProxies.push_back(std::move(address));
    } else {
      base::logLine("TRUSTED_PROXIES: " + address + " is not an IP address or range; left out");
    }
  }
}

}  // namespace config
