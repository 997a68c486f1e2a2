/*
 * Serves the page of one tag. TagHandler turns the route parameter into a canonical address and
 * hands a TagPage built on it to ServePage. Find resolves that address to a tag through FindTag,
 * and Load needs the resulting tag to fetch the articles and fill the template's data. A failed
 * lookup is returned as an error, so no partly filled page comes out of Load.
 */
#include "services/handler/tag.hpp"

#include <string>

#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "services/handler/not_found.hpp"
#include "services/handler/page.hpp"
#include "services/handler/preview_cards.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

namespace {

// The cards of the published articles carrying one tag.
struct TagPage {
  static constexpr std::string_view kTemplate = "tag";
  const app::Site& site;
  const http::RequestContext& ctx;
  // Holds views of the route parameter, so a TagPage must not outlive the request. It can't be
  // copied or moved, which makes TagPage the same: it has to be built in place.
  CanonicalAddress address;

  const CanonicalAddress& Address() const { return address; }
  base::Result<models::Tag> Find() const { return FindTag(site, ctx, address); }

  base::Result<html::ViewData> Load(const models::Tag& tag) const {
    auto previews = site.Articles.GetPreviewByTagID(ctx.context(), tag.ID);
    if (!previews) return base::fail(previews.error());
    auto articles = PreviewCards(site, ctx.context(), *previews);
    if (!articles) return base::fail(articles.error());

    const env::Settings& env = site.Settings;
    const std::string description = "статьи с тегом " + tag.Tag;
    // The head takes the address from the stored tag, not from the request, which may have matched
    // under another spelling.
    dto::HeadDTO head = mapper::NewPageHead(env, tag.Tag, "/tag/" + tag.URL, description);
    head.Feeds.push_back(mapper::TagFeedLink(env, tag.Tag, tag.URL));
    html::ViewData data;
    data.set("head", html::Value::record(std::move(head)));
    data.set("headTitle", html::Value(env.SiteTitle));
    data.set("headDescription", html::Value(description));
    data.set("headKeywords", html::Value(env.SiteKeywords + ", " + tag.Tag));
    data.set("pageTitle", html::Value(tag.Tag));
    data.set("articles", html::Value::list(std::move(*articles)));
    return data;
  }
};

}  // namespace

base::Result<models::Tag> FindTag(const app::Site& site, const http::RequestContext& ctx,
                                  const CanonicalAddress& address) {
  // For /tag/%D1%82 the first lookup is "т", and "%D1%82" is tried only when that finds nothing.
  // For /tag/linux both forms are equal, so one lookup is enough. A failed first lookup is
  // returned without a second try.
  return FoundOrNotFound(
      FindByParam(address, [&](std::string_view candidate) { return site.Tags.GetByURL(ctx.context(), candidate); }));
}

http::Handler TagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServePage(ctx, site, TagPage{site, ctx, CanonicalAddress("/tag/", ctx.param("tag"))});
  };
}

}  // namespace handler
