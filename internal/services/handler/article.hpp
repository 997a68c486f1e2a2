#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// One published article with the three newest articles and the used tags
// ("article"), cached under its canonical address /article/<article>, which
// every spelling of the parameter shares (route_param.hpp). NotFound for an
// unknown or unpublished article.
http::Handler ArticleHandler(const app::Site& site);

// The owner's preview (/admin/article/preview/:id): the article of that
// number as its public page shows it, published or not, built anew on every
// request and never kept in the page cache nor by the browser. NotFound for
// a number with no article.
http::Handler PreviewArticleHandler(const app::Site& site);

}  // namespace handler
