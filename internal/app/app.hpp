#pragma once
// The application container: owns every service for the life of the process.
// Built once on the main thread by Init; read-only afterwards, so handlers may
// use it from any thread without locks.

#include <memory>

#include "base/error.hpp"
#include "interfaces/iapp.hpp"

namespace app {

class App final : public interfaces::IApp {
 public:
  App();
  ~App() override;

  interfaces::IArticleRepository& GetArticleRepository() const override { return *articleRepository; }
  interfaces::ICache& GetCacheService() const override { return *cache; }
  mysql::Pool& GetDBService() const override { return *db; }
  const interfaces::IEnv& GetEnvService() const override { return *env; }
  http::Server& GetServer() const override { return *server; }
  const interfaces::IMailer& GetMailerService() const override { return *mailer; }
  interfaces::ITagRepository& GetTagRepository() const override { return *tagRepository; }

  // Listens on ":" + APP_PORT and serves; returns only with the error that
  // stopped listening.
  base::Status Run();

 private:
  friend base::Result<std::unique_ptr<App>> Init();

  std::unique_ptr<mysql::Pool> db;
  std::unique_ptr<interfaces::IEnv> env;
  std::unique_ptr<interfaces::ICache> cache;
  std::unique_ptr<interfaces::IMailer> mailer;
  std::unique_ptr<interfaces::IArticleRepository> articleRepository;
  std::unique_ptr<interfaces::ITagRepository> tagRepository;
  std::unique_ptr<http::Server> server;
};

// Reads the settings, opens the database, applies its pending migrations,
// creates every service, the server and the route table. Returns the first
// error met and no container.
base::Result<std::unique_ptr<App>> Init();

// What `velbrook migrate` does: reads the settings, opens the database and
// applies its pending migrations, nothing else.
base::Status Migrate();

}  // namespace app
