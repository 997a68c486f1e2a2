#pragma once
// The settings of the process, typed. Read once at start-up (env::Init) and
// read-only afterwards, so any thread may read them without locks; a test
// fills one in directly.
//
// Each member is one key of config/.env: its initializer is the key's
// default, and its row in declarations.cpp gives the key's name and range.
// config/.env.example shows every key with this default (a test checks it).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dto/site.hpp"

namespace env {

struct Settings {
  // The server. APP_PORT absent or 0 listens on a free port; LOOP_THREADS 0
  // runs one loop thread per core.
  std::optional<std::size_t> AppPort;
  std::size_t LoopThreads = 0;

  // The database: login as written (DB_HOST may list several nodes), then
  // its limits. DB_ADMIN_RESERVE and DB_SEARCH_SHARE, when absent, are a
  // sixteenth and a quarter of DB_MAX_OPEN.
  std::string DBHost;
  std::optional<std::size_t> DBPort;
  std::string DBName;
  std::string DBUser;
  std::string DBPassword;
  std::chrono::milliseconds DBConnectTimeout{std::chrono::seconds(5)};
  std::chrono::milliseconds DBReadTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds DBWriteTimeout{std::chrono::seconds(30)};
  std::size_t DBMaxOpen = 64;
  std::chrono::milliseconds DBWaitTimeout{std::chrono::seconds(5)};
  std::size_t DBMaxWaiting = 128;
  std::optional<std::size_t> DBAdminReserve;
  std::optional<std::size_t> DBSearchShare;
  // TLS to the database: off, required or verify (against DBTlsCa, or the
  // system's CAs when empty).
  std::string DBTls = "off";
  std::string DBTlsCa;
  // With several servers in DB_HOST: how long after leaving the first the
  // pool tries it first again; instances on different nodes of a cluster
  // clash on every write (the site version row). Zero: stay.
  std::chrono::milliseconds DBReturnAfter{std::chrono::seconds(30)};

  // Failure mail: any of the four SMTP texts empty switches mail off.
  std::string SMTPHost;
  std::string SMTPPort;
  std::string SMTPUser;
  std::string SMTPPassword;
  std::string AdminEmail;
  std::string SiteDomain;
  std::size_t MailBurst = 20;
  std::chrono::milliseconds MailInterval{std::chrono::seconds(30)};
  std::size_t MailQueueSize = 100;
  std::chrono::milliseconds MailStopTimeout{std::chrono::seconds(10)};

  // The site. SiteURL is never empty after parsing: without SITE_URL it is
  // "http://" + SITE_DOMAIN (or localhost), with ":" + APP_PORT unless that
  // is 80 or empty; it never ends with "/".
  std::string SiteURL;
  std::string SiteTitle{dto::kSiteTitle};
  std::string SiteDescription{dto::kSiteDescription};
  std::string SiteKeywords{dto::kSiteKeywords};
  std::string StaticVersion;
  bool GAEnabled = false;

  // The admin area (off unless both are set) and its login throttle.
  std::string AdminUser;
  std::string AdminPassword;
  std::size_t AdminLoginFreeFailures = 5;
  std::chrono::milliseconds AdminLoginDelayStepMS{500};
  std::chrono::milliseconds AdminLoginMaxDelayMS{2000};
  std::size_t AdminLoginLockoutFailures = 20;
  std::chrono::seconds AdminLoginWindowSeconds{600};
  std::chrono::seconds AdminLoginLockoutSeconds{900};

  // Caches: the check against other instances (0 off), the page cache's
  // bounds (0 none of that kind), recently served uploads.
  std::chrono::milliseconds CacheCheckMS{250};
  std::size_t PageCacheEntries = 1000;
  std::size_t PageCacheMB = 128;
  std::size_t MediaCacheMB = 32;

  // The HTTP server's limits on clients (0: none). HTTP_MAX_CONNECTIONS
  // absent leaves the server's own cap.
  std::chrono::seconds HTTPIdleTimeout{75};
  std::chrono::seconds HTTPHeaderTimeout{30};
  std::chrono::seconds HTTPBodyTimeout{20};
  std::size_t HTTPBodyMinRate = 500;
  std::chrono::seconds HTTPBodyMaxTime{120};
  std::optional<std::size_t> HTTPMaxConnections;
  std::size_t HTTPAddressShare = 10;
  std::chrono::seconds HTTPStopTimeout{10};
  std::vector<std::string> TrustedProxies;

  // Uploaded covers. IMAGE_WORKERS absent: the cores this process may use.
  std::size_t ImageMaxMegapixels = 50;
  std::chrono::seconds ImageMaxSeconds{15};
  std::optional<std::size_t> ImageWorkers;
  std::size_t ImageQueue = 16;

  // Markdown articles with this many sections get a table of contents (0 never).
  std::size_t ArticleContentsFrom = 3;
};

}  // namespace env
