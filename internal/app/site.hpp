#pragma once
// What the requests of the blog use: the settings, the page cache with the
// renderer of the templates, the repositories, the mailer and the converters.
// app::Init makes every part once on the main thread and keeps it for the
// life of the process; the route table hands each handler the Site, and the
// handler keeps references to the parts it uses. Read-only afterwards, so
// handlers may use it from any thread without locks.

#include <memory>

#include "interfaces/imedia_repository.hpp"
#include "interfaces/ipicture_repository.hpp"
#include "repositories/article_repository.hpp"
#include "repositories/article_writer.hpp"
#include "repositories/tag_repository.hpp"
#include "services/config/page_renderer.hpp"
#include "services/env/settings.hpp"
#include "services/handler/page_cache.hpp"
#include "validate/translator.hpp"

// Handlers see the mailer by name only; the error pages, which post the
// failure mail, include it.
namespace mailer {
class Mailer;
}

namespace http {
class LoginFailureStore;
}
namespace markdown {
class Converter;
}
namespace coherence {
class VersionWatch;
}
namespace cover {
class Covers;
}

namespace app {

struct Site {
  const env::Settings& Settings;
  handler::PageCache& Cache;
  // The one renderer of every page's data into bytes.
  const config::PageRenderer& Pages;
  const mailer::Mailer& Mailer;
  const repositories::ArticleRepository& Articles;
  const repositories::ArticleWriter& ArticleWriter;
  const repositories::TagRepository& Tags;
  // The copies made of uploaded covers.
  interfaces::IPictureRepository& Pictures;
  const interfaces::IMediaRepository& Media;
  // Markdown to HTML for article bodies (the page title is the one <h1>).
  const markdown::Converter& Markdown;
  // Makes and stores the smaller copies of an uploaded cover.
  const cover::Covers& Covers;
  // The Russian messages of the admin forms (helpers/trans.hpp).
  const validate::Translator& FormTexts;
  // Where failed admin logins are counted for every instance at once; null:
  // this instance counts alone.
  std::shared_ptr<http::LoginFailureStore> LoginFailures;
  // The site version watch; nullptr when CACHE_CHECK_MS is "0".
  const coherence::VersionWatch* VersionWatch;
};

}  // namespace app
