/*
 * Checks how HTTP limits travel from the environment settings into the server's own settings, once
 * with everything left at its default and once with each value changed.
 */
#include "services/config/server_limits.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ServerLimits, DefaultSettingsKeepTheServerDefaults) {
  // An untouched object serves as the reference, so some limits are compared with the server's
  // defaults without repeating their numbers here.
  const http::ServerSettings defaults;
  http::ServerSettings settings;
  config::ApplyServerLimits(env::Settings{}, settings);
  EXPECT_EQ(settings.idleTimeout, 75s);
  EXPECT_EQ(settings.headerTimeout, 30s);
  EXPECT_EQ(settings.bodyTimeout, defaults.bodyTimeout);
  EXPECT_EQ(settings.bodyMinRate, defaults.bodyMinRate);
  EXPECT_EQ(settings.maxConnections, defaults.maxConnections);
  EXPECT_EQ(settings.stopTimeout, defaults.stopTimeout);
  EXPECT_EQ(settings.bodyMaxTime, 120s);
  EXPECT_EQ(settings.addressShare, 10u);
  EXPECT_TRUE(settings.trustedProxies.empty());
}

TEST(ServerLimits, SettingsReachTheServerAndZeroMeansNone) {
  env::Settings env;
  env.HTTPIdleTimeout = 5s;
  // Zero has to arrive as zero and not be taken for "not set", which would bring back the 30 s
  // default. The body's maximum time is checked the same way against its 120 s.
  env.HTTPHeaderTimeout = 0s;
  env.HTTPBodyTimeout = 7s;
  env.HTTPBodyMinRate = 2048;
  env.HTTPMaxConnections = 1000;
  env.HTTPStopTimeout = 3s;
  env.HTTPBodyMaxTime = 0s;
  env.HTTPAddressShare = 25;
  env.TrustedProxies = {"10.0.0.1", "::1"};
  http::ServerSettings settings;
  config::ApplyServerLimits(env, settings);
  EXPECT_EQ(settings.bodyMaxTime, 0s);
  EXPECT_EQ(settings.addressShare, 25u);
  EXPECT_EQ(settings.idleTimeout, 5s);
  EXPECT_EQ(settings.headerTimeout, 0s);
  EXPECT_EQ(settings.bodyTimeout, 7s);
  EXPECT_EQ(settings.bodyMinRate, 2048u);
  EXPECT_EQ(settings.maxConnections, 1000u);
  EXPECT_EQ(settings.stopTimeout, 3s);
  // The list is compared as a whole, so the order of the proxies counts as well.
  EXPECT_EQ(settings.trustedProxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
}

}  // namespace
