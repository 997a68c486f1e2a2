#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// The main page: every published article, newest first ("index"), cached
// under "all-preview-articles".
http::Handler MainPageHandler(const app::Site& site);

}  // namespace handler
