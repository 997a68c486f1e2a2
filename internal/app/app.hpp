#pragma once
// The process: owns every part of the Site and the server for the life of
// the process. Built once on the main thread by Init; read-only afterwards,
// so handlers may use the Site from any thread without locks.

#include <memory>
#include <optional>
#include <string>

#include "app/site.hpp"
#include "base/error.hpp"
#include "mysql/pool.hpp"
#include "repositories/site_version_repository.hpp"
#include "services/coherence/own_raises.hpp"

namespace http {
class Server;
}

namespace app {

class App final {
 public:
  App();
  ~App();

  // What the handlers are given.
  const Site& site() const { return *site_; }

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
  // Before the cache, whose kept pages render with it.
  std::unique_ptr<config::PageRenderer> pages;
  std::unique_ptr<handler::PageCache> cache;
  std::optional<validate::Translator> formTexts;
  std::unique_ptr<mailer::Mailer> mailer;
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
  // Views the parts above; made last.
  std::optional<Site> site_;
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
