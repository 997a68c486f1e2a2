#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace admin {

// The list of tags ("admin/tag").
http::Handler TagHandler(const app::Site& site);
// Add, change and delete forms. Only a POST changes anything; a successful
// change writes, empties the whole page cache and redirects to /admin/tag.
http::Handler AddTagHandler(const app::Site& site);
http::Handler EditTagHandler(const app::Site& site);
http::Handler DeleteTagHandler(const app::Site& site);

}  // namespace admin
