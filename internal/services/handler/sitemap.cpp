#include "services/handler/sitemap.hpp"

#include <string>

#include "helpers/datetime.hpp"
#include "mapper/head.hpp"
#include "services/handler/page_cache.hpp"
#include "syndication/sitemap.hpp"

namespace handler {
namespace {

constexpr std::string_view kSitemapKey = "sitemap";
constexpr std::string_view kRobotsKey = "robots";

// "" when the time does not parse: the address is listed without lastmod.
// The article lists hold parsing times only, but a tag's newest time is the
// database's MAX, which may be the zero date of an older database.
std::string isoDate(const std::string& databaseTime) {
  auto parsed = helpers::ParseDateTime(databaseTime);
  if (!parsed) return {};
  return helpers::FormatDateISO(*parsed);
}

}  // namespace

http::Handler SitemapHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServeCachedDocument(ctx, site.Cache, kSitemapKey, [&]() -> base::Result<CachedDocument> {
      auto articles = site.Articles.GetAllPreview(ctx.context());
      if (!articles) return base::fail(articles.error());
      auto tags = site.Tags.GetAllUsedLastPublished(ctx.context());
      if (!tags) return base::fail(tags.error());

      const env::Settings& env = site.Settings;
      std::vector<syndication::SitemapURL> urls;
      urls.reserve(1 + articles->size() + tags->size());
      urls.push_back({mapper::AbsoluteURL(env, "/"), ""});
      for (const models::ArticlePreview& article : *articles) {
        std::string lastMod = isoDate(article.PublishTime);
        // The main page changes whenever an article appears: the newest one dates it.
        if (urls.front().LastMod.empty()) urls.front().LastMod = lastMod;
        urls.push_back({mapper::AbsoluteURL(env, "/article/" + article.URL), std::move(lastMod)});
      }
      for (const models::UsedTag& used : *tags) {
        urls.push_back({mapper::AbsoluteURL(env, "/tag/" + used.Tag.URL), isoDate(used.LastPublishTime)});
      }
      return CachedDocument{syndication::SitemapDocument(urls), "application/xml; charset=utf-8"};
    });
  };
}

http::Handler RobotsHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServeCachedDocument(ctx, site.Cache, kRobotsKey, [&]() -> base::Result<CachedDocument> {
      const std::string sitemap = mapper::AbsoluteURL(site.Settings, "/sitemap.xml");
      return CachedDocument{syndication::RobotsText(sitemap), "text/plain; charset=utf-8"};
    });
  };
}

}  // namespace handler
