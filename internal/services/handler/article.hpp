#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

// One published article with the three newest articles and the used tags
// ("article"), cached under "article" + parameter. NotFound for an unknown
// or unpublished article.
http::Handler ArticleHandler(const interfaces::IApp& app);

}  // namespace handler
