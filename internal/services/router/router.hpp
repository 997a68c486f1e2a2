#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace router {

// Fills the server's route table: the public pages, then — when both
// ADMIN_USER and ADMIN_PASSWORD are set — the admin area behind its access
// check. Each handler factory is called once, here. Cannot fail.
void ApplyRoutes(const app::Site& site, http::Server& server);

}  // namespace router
