#pragma once
// The settings record behind IEnv (internal to the env package).

#include <string>
#include <string_view>

#include "interfaces/ienv.hpp"

namespace env {

class Settings final : public interfaces::IEnv {
 public:
  static constexpr std::size_t kMaxLoopThreads = 256;

  // Stores `value` in the field that `key` names (exact, case-sensitive);
  // any other key is ignored. A number that does not read as a whole number
  // of at least 0 keeps the field's default.
  void set(std::string_view key, std::string_view value);
  // Fills the settings that derive from others or have defaults; called once
  // after the last set().
  void settle();

  const std::string& GetAdminEmail() const override { return adminEmail; }
  const std::string& GetAdminPassword() const override { return adminPassword; }
  const std::string& GetAdminUser() const override { return adminUser; }
  const std::string& GetAppPort() const override { return appPort; }
  const std::string& GetDBHost() const override { return dbHost; }
  const std::string& GetDBName() const override { return dbName; }
  const std::string& GetDBPassword() const override { return dbPassword; }
  const std::string& GetDBPort() const override { return dbPort; }
  const std::string& GetDBUser() const override { return dbUser; }
  const std::string& GetSMTPHost() const override { return smtpHost; }
  const std::string& GetSMTPPassword() const override { return smtpPassword; }
  const std::string& GetSMTPPort() const override { return smtpPort; }
  const std::string& GetSMTPUser() const override { return smtpUser; }
  const std::string& GetStaticVersion() const override { return staticVersion; }
  bool IsGAEnabled() const override { return gaEnabled; }
  const std::string& GetSiteDomain() const override { return siteDomain; }
  const http::LoginThrottleSettings& GetLoginThrottle() const override { return loginThrottle; }
  const std::string& GetCacheCheckMS() const override { return cacheCheckMS; }
  const std::string& GetPageCacheEntries() const override { return pageCacheEntries; }
  const std::string& GetPageCacheMB() const override { return pageCacheMB; }

  const std::string& GetDBConnectTimeout() const override { return dbConnectTimeout; }
  const std::string& GetDBReadTimeout() const override { return dbReadTimeout; }
  const std::string& GetDBWriteTimeout() const override { return dbWriteTimeout; }
  const std::string& GetDBMaxOpen() const override { return dbMaxOpen; }
  const std::string& GetDBWaitTimeout() const override { return dbWaitTimeout; }
  const std::string& GetDBMaxWaiting() const override { return dbMaxWaiting; }
  const std::string& GetDBAdminReserve() const override { return dbAdminReserve; }
  const std::string& GetDBSearchShare() const override { return dbSearchShare; }
  const std::string& GetDBTls() const override { return dbTls; }
  const std::string& GetDBTlsCa() const override { return dbTlsCa; }
  const std::string& GetMailBurst() const override { return mailBurst; }
  const std::string& GetMailInterval() const override { return mailInterval; }
  const std::string& GetMailQueueSize() const override { return mailQueueSize; }
  const std::string& GetMailStopTimeout() const override { return mailStopTimeout; }

  const std::string& GetHTTPIdleTimeout() const override { return httpIdleTimeout; }
  const std::string& GetHTTPHeaderTimeout() const override { return httpHeaderTimeout; }
  const std::string& GetHTTPBodyTimeout() const override { return httpBodyTimeout; }
  const std::string& GetHTTPBodyMinRate() const override { return httpBodyMinRate; }
  const std::string& GetHTTPBodyMaxTime() const override { return httpBodyMaxTime; }
  const std::string& GetHTTPMaxConnections() const override { return httpMaxConnections; }
  const std::string& GetHTTPAddressShare() const override { return httpAddressShare; }
  const std::string& GetHTTPStopTimeout() const override { return httpStopTimeout; }
  const std::string& GetTrustedProxies() const override { return trustedProxies; }
  std::size_t GetLoopThreads() const override { return loopThreads; }

  const std::string& GetSiteURL() const override { return siteURL; }
  const std::string& GetSiteTitle() const override { return siteTitle; }
  const std::string& GetSiteDescription() const override { return siteDescription; }
  const std::string& GetSiteKeywords() const override { return siteKeywords; }
  // Uploaded files.
  static constexpr std::size_t kDefaultMediaCacheMB = 32;
  std::size_t GetMediaCacheBytes() const override { return mediaCacheBytes; }

  const std::string& GetImageMaxMegapixels() const override { return imageMaxMegapixels; }
  const std::string& GetImageMaxSeconds() const override { return imageMaxSeconds; }
  const std::string& GetArticleContentsFrom() const override { return articleContentsFrom; }
  const std::string& GetImageWorkers() const override { return imageWorkers; }
  const std::string& GetImageQueue() const override { return imageQueue; }

 private:
  std::string appPort;
  std::string dbHost;
  std::string dbPort;
  std::string dbName;
  std::string dbUser;
  std::string dbPassword;
  std::string smtpHost;
  std::string smtpPort;
  std::string smtpUser;
  std::string smtpPassword;
  std::string staticVersion;
  bool gaEnabled = false;
  std::string adminEmail;
  std::string adminUser;
  std::string adminPassword;
  std::string siteDomain;
  http::LoginThrottleSettings loginThrottle;
  std::string cacheCheckMS;
  std::string pageCacheEntries;
  std::string pageCacheMB;

  // Database and failure-mail limits.
  std::string dbConnectTimeout;
  std::string dbReadTimeout;
  std::string dbWriteTimeout;
  std::string dbMaxOpen;
  std::string dbWaitTimeout;
  std::string dbMaxWaiting;
  std::string dbAdminReserve;
  std::string dbSearchShare;
  std::string dbTls;
  std::string dbTlsCa;
  std::string mailBurst;
  std::string mailInterval;
  std::string mailQueueSize;
  std::string mailStopTimeout;

  std::string httpIdleTimeout;
  std::string httpHeaderTimeout;
  std::string httpBodyTimeout;
  std::string httpBodyMinRate;
  std::string httpBodyMaxTime;
  std::string httpMaxConnections;
  std::string httpAddressShare;
  std::string httpStopTimeout;
  std::string trustedProxies;
  std::size_t loopThreads = 0;

  std::string siteURL;
  std::string siteTitle;
  std::string siteDescription;
  std::string siteKeywords;
  // Uploaded files.
  std::size_t mediaCacheBytes = kDefaultMediaCacheMB << 20;

  // Uploaded covers.
  std::string imageMaxMegapixels;
  std::string imageMaxSeconds;
  std::string articleContentsFrom;
  std::string imageWorkers;
  std::string imageQueue;
};

}  // namespace env
