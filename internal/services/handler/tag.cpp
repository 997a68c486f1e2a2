#include "services/handler/tag.hpp"

#include <string>

#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "services/handler/not_found.hpp"
#include "services/handler/page_cache.hpp"
#include "services/handler/preview_cards.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

namespace {

// The page data of one tag: the cards of the published articles carrying it.
base::Result<html::ViewData> tagPage(const app::Site& site, const http::RequestContext& ctx, const models::Tag& tag) {
  auto previews = site.Articles.GetPreviewByTagID(ctx.context(), tag.ID);
  if (!previews) return base::fail(previews.error());
  auto articles = PreviewCards(site, ctx.context(), *previews);
  if (!articles) return base::fail(articles.error());

  const env::Settings& env = site.Settings;
  const std::string description = "статьи с тегом " + tag.Tag;
  dto::HeadDTO head = mapper::NewPageHead(env, tag.Tag, "/tag/" + tag.URL, description);
  head.Feeds.push_back(mapper::TagFeedLink(env, tag.Tag, tag.URL));
  html::ViewData data;
  data.set("head", html::Value::record(std::move(head)));
  data.set("headTitle", html::Value(env.SiteTitle));
  data.set("headDescription", html::Value(description));
  data.set("headKeywords", html::Value("программирование, статьи, блог, " + tag.Tag));
  data.set("pageTitle", html::Value(tag.Tag));
  data.set("articles", html::Value::list(std::move(*articles)));
  return data;
}

}  // namespace

base::Result<models::Tag> FindTag(const app::Site& site, const http::RequestContext& ctx,
                                  const CanonicalAddress& address) {
  return FoundOrNotFound(
      FindByParam(address, [&](std::string_view candidate) { return site.Tags.GetByURL(ctx.context(), candidate); }));
}

http::Handler TagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const CanonicalAddress address("/tag/", ctx.param("tag"));
    const auto find = [&] { return FindTag(site, ctx, address); };
    const auto build = [&](const models::Tag& tag) { return tagPage(site, ctx, tag); };
    return ServeAddressedPage(ctx, site.Cache, site.Pages, address, "tag", find, build);
  };
}

}  // namespace handler
