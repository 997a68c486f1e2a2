#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace admin {

// The list of tags ("admin/tag").
http::Handler TagHandler(const interfaces::IApp& app);
// Add, change and delete forms. Only a POST changes anything; a successful
// change writes, empties the whole page cache and redirects to /admin/tag.
http::Handler AddTagHandler(const interfaces::IApp& app);
http::Handler EditTagHandler(const interfaces::IApp& app);
http::Handler DeleteTagHandler(const interfaces::IApp& app);

}  // namespace admin
