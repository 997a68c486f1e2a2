#pragma once
// What search engines read: /sitemap.xml with the main page, every published
// article and every tag a published article carries, and /robots.txt naming
// the sitemap's absolute address. Both are cached as bytes.

#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

http::Handler SitemapHandler(const interfaces::IApp& app);
// Served by a handler rather than from web/: the sitemap's address depends
// on SITE_URL.
http::Handler RobotsHandler(const interfaces::IApp& app);

}  // namespace handler
