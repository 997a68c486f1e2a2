#pragma once
// /search?q=…: the published articles whose title, teaser or text hold the
// reader's words, best match first. Whatever the query holds, the answer is
// a page: a query without words gets the empty search page. Results are
// never cached (their keys would be whatever readers type); the empty search
// page is, under "search".

#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// Results shown on one page.
inline constexpr std::int64_t kSearchResults = 50;

http::Handler SearchHandler(const app::Site& site);

}  // namespace handler
