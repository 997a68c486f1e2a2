/*
 * Turns lists of published articles into Atom or RSS text and serves it through the page cache. On
 * a miss, a builder reads the newest articles, buildFeed makes a format-neutral syndication::Feed
 * of them, and a render function writes that out as XML. The two site feeds have fixed cache keys
 * and share one handler maker, while a tag's feed is kept under its canonical address and looks
 * its tag up first. A failed step ends the build with its error, so half a feed is never sent.
 */
#include "services/handler/feed.hpp"

#include <chrono>
#include <string>

#include "helpers/datetime.hpp"
#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "services/handler/page_cache.hpp"
#include "services/handler/route_param.hpp"
#include "services/handler/tag.hpp"
#include "syndication/feed.hpp"
#include "syndication/xml_text.hpp"

namespace handler {
namespace {

constexpr std::string_view kAtomType = "application/atom+xml; charset=utf-8";
constexpr std::string_view kRSSType = "application/rss+xml; charset=utf-8";

// Now, as the database writes times: the "updated" of a feed with no entries.
helpers::DateTime nowUTC() {
  // Cut to whole seconds first, so that the split below leaves no fraction and the last field can
  // be a plain 0. For 14:07:09 the part of the day left after subtracting `days` gives 14, 7 and
  // 9.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto days = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss time{now - days};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          0};
}

// The entry's HTML: the article's text, or its teaser as text when it has
// none (a NULL text of an older database reads as empty).
std::string entryContent(const env::Settings& env, const models::Article& article) {
  // A reader shows the text away from the site, where a relative link would have nothing of ours
  // to resolve against.
  if (!article.Text.empty()) return syndication::AbsoluteLinks(article.Text, env.SiteURL);
  std::string teaser;
  // The teaser is plain text put where HTML is expected: unescaped, a "<" in it would read as the
  // start of a tag.
  syndication::AppendXmlEscaped(teaser, article.PreviewText.String);
  return teaser;
}

// The feed record for `articles` (newest first); fails on a date that does
// not parse, which the repository's lists never hold.
base::Result<syndication::Feed> buildFeed(const env::Settings& env, std::vector<models::Article> articles,
                                          std::string title, std::string_view alternatePath,
                                          std::string_view selfPath) {
  syndication::Feed feed;
  feed.Title = std::move(title);
  feed.Subtitle = env.SiteDescription;
  feed.SiteURL = mapper::AbsoluteURL(env, alternatePath);
  feed.SelfURL = mapper::AbsoluteURL(env, selfPath);
  feed.Author = env.SiteTitle;
  feed.Entries.reserve(articles.size());
  std::optional<helpers::DateTime> newest;
  // Taken by non-const reference because titles and teasers are moved out of the list, which the
  // function owns.
  for (models::Article& article : articles) {
    auto published = helpers::ParseDateTime(article.PublishTime);
    if (!published) return base::fail(published.error());
    // Only the first article sets this, so the feed's date is right only while the list comes
    // newest first.
    if (!newest) newest = *published;
    // Has to come before the push_back: it may read PreviewText.String, which is moved from there.
    std::string content = entryContent(env, article);
    feed.Entries.push_back({std::move(article.Title), mapper::AbsoluteURL(env, "/article/" + article.URL),
                            std::move(article.PreviewText.String), std::move(content),
                            helpers::FormatDateISO(*published), helpers::FormatDateRFC822(*published)});
  }
  const helpers::DateTime updated = newest.value_or(nowUTC());
  feed.Updated = helpers::FormatDateISO(updated);
  feed.UpdatedRFC822 = helpers::FormatDateRFC822(updated);
  return feed;
}

using Render = std::string (*)(const syndication::Feed&);

// The site's own feed in one of its two formats.
http::Handler siteFeed(const app::Site& site, std::string_view cacheKey, std::string_view selfPath, Render render,
                       std::string_view contentType) {
  // The key, path and content type are captured as views, so callers must pass text that outlives
  // the handler; both callers pass literals or constants. `site` is borrowed in the same way.
  return [&site, cacheKey, selfPath, render, contentType](http::RequestContext& ctx) -> base::Status {
    return ServeCachedDocument(ctx, site.Cache, cacheKey, [&]() -> base::Result<CachedDocument> {
      auto articles = site.Articles.GetNewestPublished(ctx.context(), kFeedEntries);
      if (!articles) return base::fail(articles.error());
      const env::Settings& env = site.Settings;
      auto feed = buildFeed(env, std::move(*articles), env.SiteTitle, "/", selfPath);
      if (!feed) return base::fail(feed.error());
      return CachedDocument{render(*feed), std::string(contentType)};
    });
  };
}

// The Atom feed of the newest published articles carrying `tag`.
base::Result<CachedDocument> tagFeed(const app::Site& site, const http::RequestContext& ctx, const models::Tag& tag) {
  auto articles = site.Articles.GetNewestPublishedByTagID(ctx.context(), tag.ID, kFeedEntries);
  if (!articles) return base::fail(articles.error());
  const env::Settings& env = site.Settings;
  const dto::FeedLinkDTO self = mapper::TagFeedLink(env, tag.Tag, tag.URL);
  // Both paths use the tag's stored URL and not the request's spelling: for "go" they are /tag/go
  // and /tag/go/feed.xml.
  auto feed = buildFeed(env, std::move(*articles), self.Title, "/tag/" + tag.URL, "/tag/" + tag.URL + "/feed.xml");
  if (!feed) return base::fail(feed.error());
  return CachedDocument{syndication::AtomDocument(*feed), std::string(kAtomType)};
}

}  // namespace

http::Handler AtomFeedHandler(const app::Site& site) {
  return siteFeed(site, "feed-atom", "/feed.xml", syndication::AtomDocument, kAtomType);
}

http::Handler RSSFeedHandler(const app::Site& site) {
  return siteFeed(site, "feed-rss", "/rss.xml", syndication::RSSDocument, kRSSType);
}

http::Handler TagFeedHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    // This one value gives the cache key, the check of the found tag's spelling and the redirect
    // link. The lambdas below borrow it, and it outlives the call that uses them.
    const CanonicalAddress address("/tag/", ctx.param("tag"), "/feed.xml");
    const auto find = [&] { return FindTag(site, ctx, address); };
    const auto build = [&](const models::Tag& tag) { return tagFeed(site, ctx, tag); };
    return ServeAddressedDocument(ctx, site.Cache, address, find, build);
  };
}

}  // namespace handler
