#include "services/handler/article.hpp"

#include <string>

#include "helpers/cover.hpp"
#include "html/escape.hpp"
#include "http/http_error.hpp"
#include "mapper/mapper.hpp"
#include "mysql/error.hpp"
#include "services/handler/admin/route_id.hpp"
#include "services/handler/page_cache.hpp"
#include "services/handler/route_param.hpp"

namespace handler {
namespace {

constexpr std::size_t kSidebarArticles = 3;

base::Error notFoundOr(const base::Error& error) { return error == mysql::NoRows ? http::NotFound : error; }

// The page data of one article: the article, the three newest published
// articles and the tags in use.
base::Result<html::ViewData> articlePage(const interfaces::IApp& app, const http::RequestContext& ctx,
                                         models::Article found) {
  auto article = mapper::ConvertArticleModelToDTO(std::move(found));
  if (!article) return base::fail(article.error());
  if (auto name = helpers::CoverMediaName(article->Image); !name.empty()) {
    auto picture = app.GetPictureRepository().GetByName(ctx.context(), name);
    if (picture) helpers::AttachArticleCover(*article, *picture);
    if (!picture && picture.error() != mysql::NoRows) return base::fail(picture.error());
  }

  auto usedTags = app.GetTagRepository().GetAllUsed(ctx.context());
  if (!usedTags) return base::fail(usedTags.error());
  auto sidebarTags = mapper::ConvertTagModelsToDTO(*usedTags);

  auto newest = app.GetArticleRepository().GetAllPreview(ctx.context());
  if (!newest) return base::fail(newest.error());
  // Only the kept entries are converted: a bad date further down the list
  // must not break the article page.
  if (newest->size() > kSidebarArticles) newest->resize(kSidebarArticles);
  auto sidebarArticles = mapper::ConvertArticlePreviewModelsToDTO(*newest);
  if (!sidebarArticles) return base::fail(sidebarArticles.error());

  html::ViewData data;
  data.set("headTitle", html::Value(kSiteTitle));
  data.set("headDescription", html::Value(article->MetaDescription));
  data.set("headKeywords", html::Value(article->MetaKeywords));
  // The title is markup ("<br>"): the article's title joins it escaped.
  data.set("pageTitle", html::Value("Статья<br>" + html::EscapeText(article->Title)));
  data.set("article", html::Value::record(std::move(*article)));
  data.set("sidebarArticles", html::Value::list(std::move(*sidebarArticles)));
  data.set("sidebarTags", html::Value::list(std::move(sidebarTags)));
  return data;
}

}  // namespace

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::RequestContext& ctx) -> base::Status {
    const std::string_view url = ctx.param("article");
    const PageKey key("article", url);
    return ServeCachedPage(ctx, app.GetCacheService(), key.view(), "article", [&]() -> base::Result<html::ViewData> {
      auto found = FindByParam(url, [&](std::string_view candidate) {
        return app.GetArticleRepository().GetByURL(ctx.context(), candidate);
      });
      if (!found) return base::fail(notFoundOr(found.error()));
      if (!found->IsActive) return base::fail(http::NotFound);
      return articlePage(app, ctx, std::move(*found));
    });
  };
}

http::Handler PreviewArticleHandler(const interfaces::IApp& app) {
  return [&app](http::RequestContext& ctx) -> base::Status {
    auto id = admin::ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto found = app.GetArticleRepository().GetByID(ctx.context(), *id);
    if (!found) return base::fail(notFoundOr(found.error()));
    auto data = articlePage(app, ctx, std::move(*found));
    if (!data) return base::fail(data.error());
    ctx.setHeader("Cache-Control", "no-store");
    return ctx.render("article", *data, kLayout);
  };
}

}  // namespace handler
