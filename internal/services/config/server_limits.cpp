/*
 * Copies the HTTP limits and the proxy list from the settings over the server's own values, with
 * the connection cap as the one field written only when it is set.
 */
#include "services/config/server_limits.hpp"

namespace config {

void ApplyServerLimits(const env::Settings& env, http::ServerSettings& settings) {
  settings.idleTimeout = env.HTTPIdleTimeout;
  settings.headerTimeout = env.HTTPHeaderTimeout;
  settings.bodyTimeout = env.HTTPBodyTimeout;
  settings.bodyMinRate = env.HTTPBodyMinRate;
  settings.bodyMaxTime = env.HTTPBodyMaxTime;
  if (env.HTTPMaxConnections) settings.maxConnections = *env.HTTPMaxConnections;
  settings.addressShare = env.HTTPAddressShare;
  settings.stopTimeout = env.HTTPStopTimeout;
  settings.trustedProxies = env.TrustedProxies;
}

}  // namespace config
