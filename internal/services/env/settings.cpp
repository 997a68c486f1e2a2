#include "services/env/settings.hpp"

#include <array>
#include <utility>

namespace env {

void settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  const std::array<std::pair<std::string_view, std::string*>, 15> fields{{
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
  }};
  for (const auto& [name, field] : fields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
  const std::array<std::pair<std::string_view, std::string*>, 6> httpServerFields{{
      {"HTTP_IDLE_TIMEOUT", &httpIdleTimeout},
      {"HTTP_HEADER_TIMEOUT", &httpHeaderTimeout},
      {"HTTP_BODY_TIMEOUT", &httpBodyTimeout},
      {"HTTP_BODY_MIN_RATE", &httpBodyMinRate},
      {"HTTP_MAX_CONNECTIONS", &httpMaxConnections},
      {"HTTP_STOP_TIMEOUT", &httpStopTimeout},
  }};
  for (const auto& [name, field] : httpServerFields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
}

}  // namespace env
