#pragma once
// The application container as handlers see it. Every accessor returns a
// service owned by the container for the life of the process.

#include <memory>

#include "interfaces/icache.hpp"
#include "interfaces/imailer.hpp"
#include "interfaces/imedia_repository.hpp"
#include "interfaces/ipicture_repository.hpp"
#include "repositories/article_repository.hpp"
#include "repositories/article_writer.hpp"
#include "repositories/tag_repository.hpp"
#include "services/env/settings.hpp"

namespace http {
class LoginFailureStore;
class Server;
}  // namespace http
namespace markdown {
class Converter;
}
namespace coherence {
class VersionWatch;
}
namespace cover {
class Covers;
}

namespace interfaces {

class IApp {
 public:
  virtual ~IApp() = default;
  virtual const repositories::ArticleRepository& GetArticleRepository() const = 0;
  virtual const repositories::ArticleWriter& GetArticleWriter() const = 0;
  virtual ICache& GetCacheService() const = 0;
  virtual const env::Settings& GetEnvService() const = 0;
  virtual http::Server& GetServer() const = 0;
  virtual const IMailer& GetMailerService() const = 0;
  // Markdown to HTML for article bodies (the page title is the one <h1>).
  virtual const markdown::Converter& GetMarkdownService() const = 0;
  virtual const repositories::TagRepository& GetTagRepository() const = 0;
  // The copies made of uploaded covers.
  virtual IPictureRepository& GetPictureRepository() const = 0;
  // The site version watch; nullptr when CACHE_CHECK_MS is "0".
  virtual const coherence::VersionWatch* GetVersionWatch() const = 0;
  virtual const IMediaRepository& GetMediaRepository() const = 0;
  // Makes and stores the smaller copies of an uploaded cover.
  virtual const cover::Covers& GetCoverService() const = 0;
  // Where failed admin logins are counted for every instance at once; null: this instance counts alone.
  virtual std::shared_ptr<http::LoginFailureStore> GetLoginFailureStore() const { return nullptr; }
};

}  // namespace interfaces
