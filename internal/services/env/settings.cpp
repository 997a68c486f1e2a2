#include "services/env/settings.hpp"

#include <utility>

namespace env {

void settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  // Every text setting; a key not listed here is ignored.
  const std::pair<std::string_view, std::string*> fields[] = {
      {"APP_PORT", &appPort},
      {"DB_HOST", &dbHost},
      {"DB_PORT", &dbPort},
      {"DB_NAME", &dbName},
      {"DB_USER", &dbUser},
      {"DB_PASSWORD", &dbPassword},
      {"SMTP_HOST", &smtpHost},
      {"SMTP_PORT", &smtpPort},
      {"SMTP_USER", &smtpUser},
      {"SMTP_PASSWORD", &smtpPassword},
      {"STATIC_VERSION", &staticVersion},
      {"ADMIN_EMAIL", &adminEmail},
      {"ADMIN_USER", &adminUser},
      {"ADMIN_PASSWORD", &adminPassword},
      {"SITE_DOMAIN", &siteDomain},
      {"CACHE_CHECK_MS", &cacheCheckMS},
      {"DB_CONNECT_TIMEOUT", &dbConnectTimeout},
      {"DB_READ_TIMEOUT", &dbReadTimeout},
      {"DB_WRITE_TIMEOUT", &dbWriteTimeout},
      {"DB_MAX_OPEN", &dbMaxOpen},
      {"DB_WAIT_TIMEOUT", &dbWaitTimeout},
      {"MAIL_BURST", &mailBurst},
      {"MAIL_INTERVAL", &mailInterval},
      {"MAIL_QUEUE_SIZE", &mailQueueSize},
      {"MAIL_STOP_TIMEOUT", &mailStopTimeout},
      {"HTTP_IDLE_TIMEOUT", &httpIdleTimeout},
      {"HTTP_HEADER_TIMEOUT", &httpHeaderTimeout},
      {"HTTP_BODY_TIMEOUT", &httpBodyTimeout},
      {"HTTP_BODY_MIN_RATE", &httpBodyMinRate},
      {"HTTP_MAX_CONNECTIONS", &httpMaxConnections},
      {"HTTP_STOP_TIMEOUT", &httpStopTimeout},
      {"IMAGE_MAX_MEGAPIXELS", &imageMaxMegapixels},
      {"IMAGE_MAX_SECONDS", &imageMaxSeconds},
  };
  for (const auto& [name, field] : fields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
}

}  // namespace env
