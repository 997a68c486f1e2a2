#include "services/env/settings.hpp"

#include <array>
#include <utility>

namespace env {

void settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  const std::array<std::pair<std::string_view, std::string*>, 16> fields{{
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
  }};
  for (const auto& [name, field] : fields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
  const std::array<std::pair<std::string_view, std::string*>, 10> limits{{
      {"DB_CONNECT_TIMEOUT", &dbConnectTimeout},
      {"DB_READ_TIMEOUT", &dbReadTimeout},
      {"DB_WRITE_TIMEOUT", &dbWriteTimeout},
      {"DB_MAX_OPEN", &dbMaxOpen},
      {"DB_WAIT_TIMEOUT", &dbWaitTimeout},
      {"DB_MAX_WAITING", &dbMaxWaiting},
      {"MAIL_BURST", &mailBurst},
      {"MAIL_INTERVAL", &mailInterval},
      {"MAIL_QUEUE_SIZE", &mailQueueSize},
      {"MAIL_STOP_TIMEOUT", &mailStopTimeout},
  }};
  for (const auto& [name, field] : limits) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
}

}  // namespace env
