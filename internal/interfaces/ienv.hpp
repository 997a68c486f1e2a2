#pragma once
#include <string>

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
  virtual const std::string& GetSiteURL() const = 0;
  // The site's name and one-line description (SITE_TITLE, SITE_DESCRIPTION),
  // with the blog's own texts when empty.
  virtual const std::string& GetSiteTitle() const = 0;
  virtual const std::string& GetSiteDescription() const = 0;
};

}  // namespace interfaces
