#pragma once
// The head of a page from the site's settings and the page's own texts.
// Pure functions, safe from any thread.

#include <string>
#include <string_view>

#include "dto/head.hpp"
#include "services/env/settings.hpp"

namespace mapper {

// `url` as an absolute address: a path ("/img/a.svg") joins the site's base;
// an http(s) address is kept; any other scheme ("javascript:") and the empty
// text give the empty text.
std::string AbsoluteURL(const env::Settings& env, std::string_view url);

// A page titled `name` (empty: the main page, titled by the site alone) at
// `path` (empty: no canonical address), described by `description` (empty:
// the site's description). The site's feeds are listed; og:type is "website".
dto::HeadDTO NewPageHead(const env::Settings& env, std::string_view name, std::string_view path,
                         std::string_view description);

// The feed of one tag, for the tag page's head and the feed itself.
dto::FeedLinkDTO TagFeedLink(const env::Settings& env, std::string_view tagName, std::string_view tagURL);

}  // namespace mapper
