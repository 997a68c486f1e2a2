#pragma once
// What search engines read: /sitemap.xml with the main page, every published
// article and every tag a published article carries, and /robots.txt naming
// the sitemap's absolute address. Both are cached as bytes.

#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

http::Handler SitemapHandler(const app::Site& site);
// Served by a handler rather than from web/: the sitemap's address depends
// on SITE_URL.
http::Handler RobotsHandler(const app::Site& site);

}  // namespace handler
