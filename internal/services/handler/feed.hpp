#pragma once
// The blog's feeds: the newest published articles in full, as Atom at
// /feed.xml, as RSS 2.0 at /rss.xml, and per tag as Atom at
// /tag/:tag/feed.xml. Each is cached as bytes like the pages are cached.

#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// Articles a feed carries: enough for a reader that looks in once a week.
inline constexpr std::int64_t kFeedEntries = 20;

http::Handler AtomFeedHandler(const app::Site& site);
http::Handler RSSFeedHandler(const app::Site& site);
// NotFound for a tag that does not exist; a tag no published article
// carries gives a feed without entries.
http::Handler TagFeedHandler(const app::Site& site);

}  // namespace handler
