#pragma once
// The blog's feeds: the newest published articles in full, as Atom at
// /feed.xml, as RSS 2.0 at /rss.xml, and per tag as Atom at
// /tag/:tag/feed.xml. Each is cached as bytes like the pages are cached.

#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

// Articles a feed carries: enough for a reader that looks in once a week.
inline constexpr std::int64_t kFeedEntries = 20;

http::Handler AtomFeedHandler(const interfaces::IApp& app);
http::Handler RSSFeedHandler(const interfaces::IApp& app);
// NotFound for a tag that does not exist; a tag no published article
// carries gives a feed without entries.
http::Handler TagFeedHandler(const interfaces::IApp& app);

}  // namespace handler
