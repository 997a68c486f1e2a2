#include "services/env/settings.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace env {

void settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  if (key == "LOOP_THREADS") {
    // Anything but a plain number up to the server's bound means the default.
    std::size_t threads = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
    loopThreads = ec == std::errc() && end == value.data() + value.size() && threads <= kMaxLoopThreads ? threads : 0;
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
}

}  // namespace env
