#include "services/handler/main_page.hpp"

#include "mapper/head.hpp"
#include "services/handler/page_cache.hpp"
#include "services/handler/preview_cards.hpp"

namespace handler {
namespace {
constexpr std::string_view kCacheKey = "all-preview-articles";
}

http::Handler MainPageHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServeCachedPage(ctx, site.Cache, site.Pages, kCacheKey, "index", [&]() -> base::Result<html::ViewData> {
      auto previews = site.Articles.GetAllPreview(ctx.context());
      if (!previews) return base::fail(previews.error());
      auto articles = PreviewCards(site, ctx.context(), *previews);
      if (!articles) return base::fail(articles.error());

      const env::Settings& env = site.Settings;
      constexpr std::string_view description = "список статей";
      html::ViewData data;
      data.set("head", html::Value::record(mapper::NewPageHead(env, "", "/", description)));
      data.set("headTitle", html::Value(env.SiteTitle));
      data.set("headDescription", html::Value(description));
      data.set("headKeywords", html::Value(env.SiteKeywords));
      data.set("pageTitle", html::Value("Список статей"));
      data.set("articles", html::Value::list(std::move(*articles)));
      return data;
    });
  };
}

}  // namespace handler
