#pragma once
// The application container: owns every service for the life of the process.
// Built once on the main thread by Init; read-only afterwards, so handlers may
// use it from any thread without locks.

#include <memory>
#include <string>

#include "base/error.hpp"
#include "interfaces/iapp.hpp"
#include "mysql/pool.hpp"
#include "repositories/site_version_repository.hpp"
#include "services/coherence/own_raises.hpp"

namespace app {

class App final : public interfaces::IApp {
 public:
  App();
  ~App() override;

  const repositories::ArticleRepository& GetArticleRepository() const override { return *articleRepository; }
  const repositories::ArticleWriter& GetArticleWriter() const override { return *articleWriter; }
  interfaces::ICache& GetCacheService() const override { return *cache; }
  const env::Settings& GetEnvService() const override { return env; }
  http::Server& GetServer() const override { return *server; }
  const interfaces::IMailer& GetMailerService() const override { return *mailer; }
  const markdown::Converter& GetMarkdownService() const override { return *markdown; }
  const repositories::TagRepository& GetTagRepository() const override { return *tagRepository; }
  interfaces::IPictureRepository& GetPictureRepository() const override { return *pictureRepository; }
  const coherence::VersionWatch* GetVersionWatch() const override { return versionWatch.get(); }
  const interfaces::IMediaRepository& GetMediaRepository() const override { return *mediaRepository; }
  const cover::Covers& GetCoverService() const override { return *covers; }
  std::shared_ptr<http::LoginFailureStore> GetLoginFailureStore() const override { return loginFailures; }

  // Listens on ":" + APP_PORT and serves until SIGTERM or SIGINT, then stops
  // cleanly (see http::Server::listen) and returns success; fails when the
  // address cannot be listened on.
  base::Status Run();

  // After Run: sends the failure mails still queued (within
  // MAIL_STOP_TIMEOUT), stops the site-version watch, closes the database
  // connections and writes one log line saying so. Blocks for at most the
  // mail stop limit.
  void Close();

 private:
  friend base::Result<std::unique_ptr<App>> Init();

  std::unique_ptr<mysql::Pool> db;
  // Before the writers that record in it and the watch that reads it.
  coherence::OwnRaises ownRaises;
  env::Settings env;
  std::unique_ptr<interfaces::ICache> cache;
  std::unique_ptr<interfaces::IMailer> mailer;
  std::unique_ptr<repositories::ArticleRepository> articleRepository;
  std::unique_ptr<repositories::ArticleWriter> articleWriter;
  std::unique_ptr<repositories::TagRepository> tagRepository;
  std::unique_ptr<interfaces::IPictureRepository> pictureRepository;
  std::unique_ptr<repositories::SiteVersionRepository> siteVersionRepository;
  std::unique_ptr<coherence::VersionWatch> versionWatch;
  std::unique_ptr<interfaces::IMediaRepository> mediaRepository;
  std::unique_ptr<http::Server> server;
  std::unique_ptr<markdown::Converter> markdown;
  std::unique_ptr<cover::Covers> covers;
  std::shared_ptr<http::LoginFailureStore> loginFailures;
};

// Reads the settings, opens the database, applies its pending migrations,
// creates every service, the server and the route table. Returns the first
// error met and no container.
base::Result<std::unique_ptr<App>> Init();

// What `velbrook migrate` does: reads the settings, opens the database,
// applies its pending migrations and strips the files stored before
// originals were (repositories/media_stripping.hpp), nothing else.
base::Status Migrate();

// Applies pending migrations, then writes the whole blog into the gzip tar
// archive at `path` (services/export/site_export.hpp) and says what went in.
base::Status Export(const std::string& path);

}  // namespace app
