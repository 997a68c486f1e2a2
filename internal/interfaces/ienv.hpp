#pragma once
#include <cstddef>
#include <string>

#include "http/login_throttle.hpp"

namespace interfaces {

// The settings read once from the environment file; read-only afterwards.
class IEnv {
 public:
  virtual ~IEnv() = default;
  virtual const std::string& GetAdminEmail() const = 0;
  virtual const std::string& GetAdminPassword() const = 0;
  virtual const std::string& GetAdminUser() const = 0;
  virtual const std::string& GetAppPort() const = 0;
  virtual const std::string& GetDBHost() const = 0;
  virtual const std::string& GetDBName() const = 0;
  virtual const std::string& GetDBPassword() const = 0;
  virtual const std::string& GetDBPort() const = 0;
  virtual const std::string& GetDBUser() const = 0;
  virtual const std::string& GetSMTPHost() const = 0;
  virtual const std::string& GetSMTPPassword() const = 0;
  virtual const std::string& GetSMTPPort() const = 0;
  virtual const std::string& GetSMTPUser() const = 0;
  virtual const std::string& GetStaticVersion() const = 0;
  virtual bool IsGAEnabled() const = 0;
  // The site's domain name, used in the failure mail's subject (SITE_DOMAIN).
  virtual const std::string& GetSiteDomain() const = 0;

  // The base of every absolute link the site prints: scheme, host and
  // optional port, no trailing "/" (SITE_URL; when empty, "http://" +
  // SITE_DOMAIN, with ":" + APP_PORT unless that is 80 or empty). Never taken
  // from a request: cached pages are shared by every client.
  virtual const std::string& GetSiteURL() const { return unset(); }
  // The site's name, one-line description and the main page's keywords
  // (SITE_TITLE, SITE_DESCRIPTION, SITE_KEYWORDS), with the blog's own texts
  // when empty.
  virtual const std::string& GetSiteTitle() const { return unset(); }
  virtual const std::string& GetSiteDescription() const { return unset(); }
  virtual const std::string& GetSiteKeywords() const { return unset(); }

  // How failed admin logins are throttled per client address (ADMIN_LOGIN_*).
  virtual const http::LoginThrottleSettings& GetLoginThrottle() const = 0;
  // How often, in milliseconds, the page cache is checked against the site
  // version that other instances raise (CACHE_CHECK_MS); "0" switches it off.
  virtual const std::string& GetCacheCheckMS() const { return unset(); }
  // Bounds of the page cache: entries (PAGE_CACHE_ENTRIES) and MiB
  // (PAGE_CACHE_MB); "0" is no bound of that kind.
  virtual const std::string& GetPageCacheEntries() const { return unset(); }
  virtual const std::string& GetPageCacheMB() const { return unset(); }

  // Uploaded files.
  // Memory for the most recently served uploads, in bytes (MEDIA_CACHE_MB).
  virtual std::size_t GetMediaCacheBytes() const = 0;

  // Database and failure-mail limits, as written in the file (empty when
  // absent: the service that reads one applies its default).
  virtual const std::string& GetDBConnectTimeout() const { return unset(); }
  virtual const std::string& GetDBReadTimeout() const { return unset(); }
  virtual const std::string& GetDBWriteTimeout() const { return unset(); }
  virtual const std::string& GetDBMaxOpen() const { return unset(); }
  virtual const std::string& GetDBWaitTimeout() const { return unset(); }
  virtual const std::string& GetDBMaxWaiting() const { return unset(); }
  virtual const std::string& GetDBAdminReserve() const { return unset(); }
  virtual const std::string& GetDBSearchShare() const { return unset(); }
  // TLS to the database (DB_TLS: off, required, verify) and the CA file for verify (DB_TLS_CA).
  virtual const std::string& GetDBTls() const { return unset(); }
  virtual const std::string& GetDBTlsCa() const { return unset(); }
  virtual const std::string& GetMailBurst() const { return unset(); }
  virtual const std::string& GetMailInterval() const { return unset(); }
  virtual const std::string& GetMailQueueSize() const { return unset(); }
  virtual const std::string& GetMailStopTimeout() const { return unset(); }

  // How long the HTTP server waits on clients, how many it serves at once
  // and how long a stop may take (HTTP_IDLE_TIMEOUT, HTTP_HEADER_TIMEOUT,
  // HTTP_BODY_TIMEOUT, HTTP_BODY_MIN_RATE, HTTP_BODY_MAX_TIME,
  // HTTP_MAX_CONNECTIONS, HTTP_ADDRESS_SHARE, HTTP_STOP_TIMEOUT), and the
  // proxies whose X-Forwarded-For it believes (TRUSTED_PROXIES). Texts as in
  // the file; empty when it does not set them, which is all a settings record
  // that does not know them has to say.
  virtual const std::string& GetHTTPIdleTimeout() const { return unset(); }
  virtual const std::string& GetHTTPHeaderTimeout() const { return unset(); }
  virtual const std::string& GetHTTPBodyTimeout() const { return unset(); }
  virtual const std::string& GetHTTPBodyMinRate() const { return unset(); }
  virtual const std::string& GetHTTPBodyMaxTime() const { return unset(); }
  virtual const std::string& GetHTTPMaxConnections() const { return unset(); }
  virtual const std::string& GetHTTPAddressShare() const { return unset(); }
  virtual const std::string& GetHTTPStopTimeout() const { return unset(); }
  virtual const std::string& GetTrustedProxies() const { return unset(); }

  // Threads that run the event loop while no handler blocks (LOOP_THREADS);
  // 0: one per core.
  virtual std::size_t GetLoopThreads() const { return 0; }
  // Bounds on decoding an uploaded cover (IMAGE_MAX_MEGAPIXELS,
  // IMAGE_MAX_SECONDS). Texts as in the file; empty when absent.
  virtual const std::string& GetImageMaxMegapixels() const { return unset(); }
  virtual const std::string& GetImageMaxSeconds() const { return unset(); }
  // How many sections an article written in Markdown needs for a table of
  // contents at its top (ARTICLE_CONTENTS_FROM; "0" never). Text as in the
  // file; empty when absent.
  virtual const std::string& GetArticleContentsFrom() const { return unset(); }
  // Picture workers run at once and uploads waiting for one (IMAGE_WORKERS,
  // IMAGE_QUEUE). Texts as in the file; empty when absent.
  virtual const std::string& GetImageWorkers() const { return unset(); }
  virtual const std::string& GetImageQueue() const { return unset(); }

 private:
  static const std::string& unset() {
    static const std::string empty;
    return empty;
  }
};

}  // namespace interfaces
