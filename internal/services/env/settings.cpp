#include "services/env/settings.hpp"

#include <array>
#include <utility>

#include "dto/site.hpp"

namespace env {

void settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    gaEnabled = value == "true";
    return;
  }
  const std::array<std::pair<std::string_view, std::string*>, 18> fields{{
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
      {"SITE_URL", &siteURL},
      {"SITE_TITLE", &siteTitle},
      {"SITE_DESCRIPTION", &siteDescription},
  }};
  for (const auto& [name, field] : fields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
}

void settings::settle() {
  if (siteURL.empty()) {
    siteURL = "http://" + siteDomain;
    if (!appPort.empty() && appPort != "80") siteURL += ":" + appPort;
  }
  // Links are built as base + "/path": a base written with a trailing "/"
  // would double it.
  while (siteURL.ends_with('/')) siteURL.pop_back();
  if (siteTitle.empty()) siteTitle = dto::kSiteTitle;
  if (siteDescription.empty()) siteDescription = dto::kSiteDescription;
}

}  // namespace env
