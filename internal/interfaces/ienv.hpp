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

  // How long the HTTP server waits on clients, how many it serves at once
  // and how long a stop may take (HTTP_IDLE_TIMEOUT, HTTP_HEADER_TIMEOUT,
  // HTTP_BODY_TIMEOUT, HTTP_BODY_MIN_RATE, HTTP_MAX_CONNECTIONS,
  // HTTP_STOP_TIMEOUT). Texts as in the file; empty when it does not set them,
  // which is all a settings record that does not know them has to say.
  virtual const std::string& GetHTTPIdleTimeout() const { return notSet(); }
  virtual const std::string& GetHTTPHeaderTimeout() const { return notSet(); }
  virtual const std::string& GetHTTPBodyTimeout() const { return notSet(); }
  virtual const std::string& GetHTTPBodyMinRate() const { return notSet(); }
  virtual const std::string& GetHTTPMaxConnections() const { return notSet(); }
  virtual const std::string& GetHTTPStopTimeout() const { return notSet(); }

 private:
  static const std::string& notSet() {
    static const std::string empty;
    return empty;
  }
};

}  // namespace interfaces
