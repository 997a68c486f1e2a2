#include "app/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include <cstdio>

#include "base/log.hpp"
#include "helpers/trans.hpp"
#include "http/server.hpp"
#include "image/stripped_original.hpp"
#include "image/worker.hpp"
#include "markdown/converter.hpp"
#include "mysql/pool.hpp"
#include "repositories/article_repository.hpp"
#include "repositories/article_writer.hpp"
#include "repositories/media_repository.hpp"
#include "repositories/media_stripping.hpp"
#include "repositories/picture_repository.hpp"
#include "repositories/site_version_repository.hpp"
#include "repositories/tag_repository.hpp"
#include "services/cache/cache.hpp"
#include "services/coherence/version_watch.hpp"
#include "services/config/config.hpp"
#include "services/cover/covers.hpp"
#include "services/cover/limits.hpp"
#include "services/db/db.hpp"
#include "services/db/login_failure_table.hpp"
#include "services/env/env.hpp"
#include "services/export/site_export.hpp"
#include "services/mailer/mailer.hpp"
#include "services/migrate/migrate.hpp"
#include "services/router/router.hpp"

namespace app {

namespace {
// Relative to the working directory, which is cmd/app.
constexpr std::string_view kStaticDir = "../../web";
constexpr std::string_view kMigrationsDir = "../../db/migrations";

// Starts the watch that keeps the page cache coherent with other instances.
// CACHE_CHECK_MS "0" switches it off (a single instance): no watch then.
std::unique_ptr<coherence::VersionWatch> watchSiteVersion(const env::Settings& env,
                                                          const repositories::SiteVersionRepository& versions,
                                                          handler::PageCache& cache, coherence::OwnRaises& own) {
  if (env.CacheCheckMS.count() == 0) return nullptr;
  return std::make_unique<coherence::VersionWatch>(
      // The watch is the server's own upkeep: in the owner's lane, so that a
      // flood of visitors neither starves it nor makes /healthz report the
      // database unreachable.
      env.CacheCheckMS, [&versions] { return versions.Get(base::Context().withLane(base::Lane::owner)); },
      [&cache] { cache.FlushAll(); }, &own);
}

// The converter of the articles written in Markdown: headings one level
// below the page title, each with an id and a link to itself, and a table
// of contents over enough sections. Registers cmark-gfm's extensions, so it
// is made once, before the server's threads start.
std::unique_ptr<markdown::Converter> articleMarkdown(const env::Settings& env) {
  // More sections than this is "never" in practice; the converter counts in an int.
  constexpr std::size_t kMaxContentsFrom = 100;
  return std::make_unique<markdown::Converter>(markdown::Options{
      .minHeadingLevel = 2,
      .headingAnchors = true,
      .contentsFrom = static_cast<int>(std::min(env.ArticleContentsFrom, kMaxContentsFrom)),
      .texts = {.contents = "Содержание", .linkToSection = "Ссылка на этот раздел", .backToText = "Назад к тексту"}});
}

// The settings and the database with its tables up to date, files uploaded
// before originals were stripped included.
base::Status openDatabase(env::Settings& env, std::unique_ptr<mysql::Pool>& db) {
  auto settings = env::Init();
  if (!settings) return base::fail(settings.error());
  env = std::move(*settings);
  auto pool = db::Init(env);
  if (!pool) return base::fail(pool.error());
  db = std::move(*pool);
  if (auto migrated = migrate::Apply(*db, kMigrationsDir); !migrated) return migrated;
  auto stripped = repositories::StripStoredMedia(*db, image::strippedOriginal);
  if (!stripped) return base::fail("media: stored files not stripped: " + stripped.error().message);
  return {};
}
}  // namespace

App::App() = default;
App::~App() = default;

base::Result<std::unique_ptr<App>> Init() {
  auto app = std::make_unique<App>();

  if (auto opened = openDatabase(app->env, app->db); !opened) return base::fail(opened.error());

  app->articleRepository = std::make_unique<repositories::ArticleRepository>(*app->db);
  app->articleWriter = std::make_unique<repositories::ArticleWriter>(*app->db, app->ownRaises);
  app->tagRepository = std::make_unique<repositories::TagRepository>(*app->db, app->ownRaises);
  app->mediaRepository = repositories::NewMediaRepository(*app->db, app->ownRaises);
  app->pictureRepository = repositories::NewPictureRepository(*app->db, app->ownRaises);
  app->loginFailures = db::NewLoginFailureTable(*app->db);
  app->cache = std::make_unique<handler::PageCache>(cache::ReadLimits(app->env));
  app->siteVersionRepository = std::make_unique<repositories::SiteVersionRepository>(*app->db);
  app->versionWatch = watchSiteVersion(app->env, *app->siteVersionRepository, *app->cache, app->ownRaises);
  app->mailer = mailer::Init(app->env);
  app->markdown = articleMarkdown(app->env);
  // Pictures are decoded by a worker process beside this executable: the
  // server never maps the decoders, and a picture that crashes one takes
  // nothing else down. A missing worker is found now, not at the first upload.
  auto worker = image::workerBesideExecutable();
  if (!worker) return base::fail(worker.error());
  app->covers = std::make_unique<cover::Covers>(
      image::Worker({.path = std::move(*worker), .gate = cover::CoverWorkerGate(app->env)}),
      cover::CoverLimits(app->env));

  // Every template is parsed now, before the first request; a template that
  // does not parse is reported and its page fails, the others are served.
  app->pages = config::NewPageRenderer(app->env);
  if (auto loaded = app->pages->Load(); !loaded) {
    std::printf("views: %s\n", loaded.error().message.c_str());
    std::fflush(stdout);
  }
  validate::Validator validator;
  auto formTexts = helpers::GetDefaultTranslator(validator);
  if (!formTexts) return base::fail(formTexts.error());
  app->formTexts = std::move(*formTexts);

  app->site_.emplace(Site{.Settings = app->env,
                          .Cache = *app->cache,
                          .Pages = *app->pages,
                          .Mailer = *app->mailer,
                          .Articles = *app->articleRepository,
                          .ArticleWriter = *app->articleWriter,
                          .Tags = *app->tagRepository,
                          .Pictures = *app->pictureRepository,
                          .Media = *app->mediaRepository,
                          .Markdown = *app->markdown,
                          .Covers = *app->covers,
                          .FormTexts = *app->formTexts,
                          .LoginFailures = app->loginFailures,
                          .VersionWatch = app->versionWatch.get()});
  const Site& site = *app->site_;
  app->server = std::make_unique<http::Server>(config::Init(site));
  router::ApplyRoutes(site, *app->server);
  // The access check in front of /admin looks at the path as sent, the file
  // service at the decoded one: files below web/admin are served only to a
  // spelling the check has seen.
  app->server->staticFiles("/", kStaticDir, http::StaticOptions{{"/admin"}});
  // Steps run in the order they are registered, and a route that matches
  // answers without walking on. The cross-origin and recovery steps come
  // after every route and the static files on purpose: they run only for a
  // request nothing above answered (a preflight OPTIONS, an unknown path).
  // A fault inside a route is turned into an error by the server's own
  // dispatch, by the same rules as the recovery step.
  app->server->use("", http::cors());
  app->server->use("", http::recover());
  return app;
}

base::Status Migrate() {
  env::Settings env;
  std::unique_ptr<mysql::Pool> db;
  return openDatabase(env, db);
}

base::Status Export(const std::string& path) {
  env::Settings env;
  std::unique_ptr<mysql::Pool> db;
  if (auto opened = openDatabase(env, db); !opened) return opened;
  auto archive = tarball::TarWriter::toFile(path);
  if (!archive) return base::fail(archive.error());
  const repositories::ArticleRepository articles(*db);
  // The export only reads: it raises no version of its own.
  coherence::OwnRaises noRaises;
  const repositories::TagRepository tags(*db, noRaises);
  auto media = repositories::NewMediaRepository(*db, noRaises);
  const exporting::SiteInfo site{env.SiteURL, env.SiteTitle, env.SiteDescription};
  auto counts = exporting::ExportSite(base::Context(), {articles, tags, *media}, site, *archive);
  db->close();
  if (!counts) return base::fail(counts.error());
  base::logLine("exported " + std::to_string(counts->articles) + " articles and " + std::to_string(counts->files) +
                " files to " + path);
  return {};
}

base::Status App::Run() { return server->listen(":" + (env.AppPort ? std::to_string(*env.AppPort) : "")); }

void App::Close() {
  versionWatch.reset();  // its thread reads through the pool
  const std::size_t unsent = mailer->Drain();
  db->close();
  if (unsent == 0) {
    base::logLine("stopped");
    return;
  }
  base::logLine("stopped; " + std::to_string(unsent) + " failure mails not sent within MAIL_STOP_TIMEOUT");
}

}  // namespace app
