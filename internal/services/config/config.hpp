#pragma once
// The settings the HTTP server is created with: the error handler, the
// event loops, the headers every answer carries and the client limits.

#include "app/site.hpp"
#include "http/server.hpp"

namespace config {

http::ServerSettings Init(const app::Site& site);

// Answers every failed request with the Russian error page, mailing the
// failure to the admin first unless it is a 404.
http::ErrorHandler initErrorHandler(const app::Site& site);

}  // namespace config
