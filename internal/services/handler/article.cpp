#include "services/handler/article.hpp"
#include "services/handler/admin/owner_context.hpp"

#include <map>
#include <optional>
#include <string>

#include "helpers/cover.hpp"
#include "helpers/datetime.hpp"
#include "helpers/reading.hpp"
#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "mapper/mapper.hpp"
#include "services/handler/not_found.hpp"
#include "services/handler/page.hpp"
#include "services/handler/route_id.hpp"
#include "services/handler/route_param.hpp"

namespace handler {
namespace {

constexpr std::size_t kSidebarArticles = 3;

// Structured data for search engines: the article as a schema.org BlogPosting.
html::Value blogPosting(const dto::HeadDTO& head, const dto::ArticleDTO& article) {
  std::map<std::string, html::Value, std::less<>> author{{"@type", html::Value("Organization")},
                                                         {"name", html::Value(head.SiteTitle)},
                                                         {"url", html::Value(head.SiteURL + "/")}};
  std::map<std::string, html::Value, std::less<>> posting{
      {"@context", html::Value("https://schema.org")},    {"@type", html::Value("BlogPosting")},
      {"headline", html::Value(article.Title)},           {"description", html::Value(head.Description)},
      {"datePublished", html::Value(head.PublishedTime)}, {"url", html::Value(head.Canonical)},
      {"mainEntityOfPage", html::Value(head.Canonical)},  {"inLanguage", html::Value("ru")},
      {"author", html::Value(std::move(author))},
  };
  if (!head.Image.empty()) posting.emplace("image", html::Value(head.Image));
  if (!article.MetaKeywords.empty()) posting.emplace("keywords", html::Value(article.MetaKeywords));
  return html::Value(std::move(posting));
}

// A neighbour in the list for the previous/next links, or nothing.
base::Result<html::Value> neighbour(base::Result<std::optional<models::ArticlePreview>> found) {
  if (!found) return base::fail(found.error());
  if (!*found) return html::Value();
  auto converted = mapper::ConvertArticlePreviewModelsToDTO({**found});
  if (!converted) return base::fail(converted.error());
  return html::Value::record(std::move(converted->front()));
}

// The page data of one article: the article with its tags, reading time and
// neighbours, the three newest other published articles and the tags in use,
// read with `reads` (a visitor's context, or the owner's for a preview).
base::Result<html::ViewData> articlePage(const app::Site& site, const base::Context& reads, models::Article found) {
  const repositories::ArticleRepository& articles = site.Articles;
  auto published = helpers::ParseDateTime(found.PublishTime);
  if (!published) return base::fail(published.error());
  const std::string teaser = found.PreviewText.String;
  auto previous = neighbour(articles.GetPreviousPreview(reads, found));
  if (!previous) return base::fail(previous.error());
  auto next = neighbour(articles.GetNextPreview(reads, found));
  if (!next) return base::fail(next.error());
  auto article = mapper::ConvertArticleModelToDTO(std::move(found));
  if (!article) return base::fail(article.error());
  // Previews and search engines get a copy, never the upload itself.
  std::string shareImage = article->Image;
  if (auto name = helpers::CoverMediaName(article->Image); !name.empty()) {
    auto stored = site.Pictures.GetByName(reads, name);
    if (!stored) return base::fail(stored.error());
    if (const std::optional<models::Picture>& picture = *stored) {
      helpers::AttachArticleCover(*article, *picture);
      shareImage = helpers::CoverShareAddress(*picture);
    }
  }
  auto ownTags = site.Tags.GetByArticleID(reads, article->ID);
  if (!ownTags) return base::fail(ownTags.error());

  auto usedTags = site.Tags.GetAllUsed(reads);
  if (!usedTags) return base::fail(usedTags.error());
  auto sidebarTags = mapper::ConvertTagModelsToDTO(*usedTags);

  auto newest = articles.GetAllPreview(reads);
  if (!newest) return base::fail(newest.error());
  // The reader is already on this article: the box lists the others. Only
  // the kept entries are converted, so a bad date further down the list
  // does not break the article page.
  std::erase_if(*newest, [&](const models::ArticlePreview& p) { return p.ID == article->ID; });
  if (newest->size() > kSidebarArticles) newest->resize(kSidebarArticles);
  auto sidebarArticles = mapper::ConvertArticlePreviewModelsToDTO(*newest);
  if (!sidebarArticles) return base::fail(sidebarArticles.error());

  const env::Settings& env = site.Settings;
  dto::HeadDTO head = mapper::NewPageHead(env, article->Title, "/article/" + article->URL,
                                          article->MetaDescription.empty() ? teaser : article->MetaDescription);
  head.Type = "article";
  head.PublishedTime = helpers::FormatDateISO(*published);
  head.Image = mapper::AbsoluteURL(env, shareImage);
  article->Text = helpers::FocusableCodeBlocks(article->Text);
  const std::int64_t minutes = helpers::ReadingMinutes(article->Text);

  html::ViewData data;
  data.set("headTitle", html::Value(env.SiteTitle));
  data.set("headDescription", html::Value(article->MetaDescription));
  data.set("headKeywords", html::Value(article->MetaKeywords));
  data.set("pageTitle", html::Value(article->Title));
  data.set("jsonLd", blogPosting(head, *article));
  data.set("head", html::Value::record(std::move(head)));
  data.set("article", html::Value::record(std::move(*article)));
  data.set("articleTags", html::Value::list(mapper::ConvertTagModelsToDTO(*ownTags)));
  data.set("readingTime", html::Value(helpers::FormatReadingTime(minutes)));
  data.set("previousArticle", std::move(*previous));
  data.set("nextArticle", std::move(*next));
  data.set("sidebarArticles", html::Value::list(std::move(*sidebarArticles)));
  data.set("sidebarTags", html::Value::list(std::move(sidebarTags)));
  return data;
}

// A published article, kept under its canonical address.
struct ArticlePage {
  static constexpr std::string_view kTemplate = "article";
  const app::Site& site;
  const http::RequestContext& ctx;
  CanonicalAddress address;

  const CanonicalAddress& Address() const { return address; }

  base::Result<models::Article> Find() const {
    auto found = FoundOrNotFound(FindByParam(
        address, [&](std::string_view candidate) { return site.Articles.GetByURL(ctx.context(), candidate); }));
    if (!found) return base::fail(found.error());
    if (!found->IsActive) return base::fail(http::kNotFound);
    return found;
  }

  base::Result<html::ViewData> Load(models::Article found) const {
    return articlePage(site, ctx.context(), std::move(found));
  }
};

// The owner's look at an article, drafts included, as readers would see it
// once published; never kept, and a draft says that it is one.
struct ArticlePreviewPage {
  static constexpr std::string_view kTemplate = "article";
  static constexpr std::string_view kLayout = handler::kLayout;
  const app::Site& site;
  const base::Context& owner;
  const models::Article& article;

  base::Result<html::ViewData> Load() const {
    auto data = articlePage(site, owner, article);
    if (!data) return base::fail(data.error());
    // Readers never see this page; the owner is told when they cannot either.
    data->set("draft", html::Value(!article.IsActive));
    return data;
  }
};

}  // namespace

http::Handler ArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServePage(ctx, site, ArticlePage{site, ctx, CanonicalAddress("/article/", ctx.param("article"))});
  };
}

http::Handler PreviewArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    const base::Context owner = admin::OwnerContext(ctx);
    auto found = FoundOrNotFound(site.Articles.GetByID(owner, *id));
    if (!found) return base::fail(found.error());
    ctx.setHeader("Cache-Control", "no-store");
    return SendPage(ctx, site, ArticlePreviewPage{site, owner, *found});
  };
}

}  // namespace handler
