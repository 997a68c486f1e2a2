#include "services/config/server_limits.hpp"

#include <gtest/gtest.h>

#include "fake_env.hpp"

namespace {

using namespace std::chrono_literals;

struct LimitsEnv : FakeEnv {
  std::string idle, header, body, rate, bodyMaxTime, connections, share, stop, proxies;
  const std::string& GetHTTPIdleTimeout() const override { return idle; }
  const std::string& GetHTTPHeaderTimeout() const override { return header; }
  const std::string& GetHTTPBodyTimeout() const override { return body; }
  const std::string& GetHTTPBodyMinRate() const override { return rate; }
  const std::string& GetHTTPBodyMaxTime() const override { return bodyMaxTime; }
  const std::string& GetHTTPMaxConnections() const override { return connections; }
  const std::string& GetHTTPAddressShare() const override { return share; }
  const std::string& GetHTTPStopTimeout() const override { return stop; }
  const std::string& GetTrustedProxies() const override { return proxies; }
};

TEST(ServerLimits, EmptySettingsKeepTheServerDefaults) {
  const http::ServerSettings defaults;
  http::ServerSettings settings;
  config::ApplyServerLimits(LimitsEnv{}, settings);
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

TEST(ServerLimits, WholeNumbersAreTakenAndZeroMeansNone) {
  LimitsEnv env;
  env.idle = "5";
  env.header = "0";
  env.body = "7";
  env.rate = "2048";
  env.connections = "1000";
  env.stop = "3";
  env.bodyMaxTime = "0";
  env.share = "25";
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
}

TEST(ServerLimits, OtherTextsKeepTheDefaultAndAreLogged) {
  for (const std::string text : {"ten", "-1", "1.5", " 5", "5s", "99999999999"}) {
    SCOPED_TRACE(text);
    LimitsEnv env;
    env.idle = text;
    http::ServerSettings settings;
    testing::internal::CaptureStderr();
    config::ApplyServerLimits(env, settings);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.idleTimeout, 75s);
    EXPECT_NE(logged.find("HTTP_IDLE_TIMEOUT=" + text + " is not a whole number"), std::string::npos) << logged;
  }
}

TEST(ServerLimits, TrustedProxiesAreAddressesOrRangesSeparatedByCommasOrSpaces) {
  LimitsEnv env;
  env.proxies = " 10.0.0.1,192.0.2.7  ::1,, proxy.example 10.0.0.300 10.1.0.0/16 fd00::/8 10.2.0.0/33";
  http::ServerSettings settings;
  testing::internal::CaptureStderr();
  config::ApplyServerLimits(env, settings);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(settings.trustedProxies,
            (std::vector<std::string>{"10.0.0.1", "192.0.2.7", "::1", "10.1.0.0/16", "fd00::/8"}));
  EXPECT_NE(logged.find("TRUSTED_PROXIES: proxy.example is not an IP address or range"), std::string::npos) << logged;
  EXPECT_NE(logged.find("TRUSTED_PROXIES: 10.0.0.300 is not an IP address or range"), std::string::npos) << logged;
  EXPECT_NE(logged.find("TRUSTED_PROXIES: 10.2.0.0/33 is not an IP address or range"), std::string::npos) << logged;
}

}  // namespace
