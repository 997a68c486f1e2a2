#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// An uploaded file at "/media/:name", with its own content type, its time of
// upload as Last-Modified (304 for an If-Modified-Since neither older nor in
// the future, as for static files) and a year of Cache-Control: a name is
// made from the content, so it never changes.
// Recently served files are kept in memory up to MEDIA_CACHE_MB. NotFound
// for a name that is not stored (or could not be one).
http::Handler MediaHandler(const app::Site& site);

}  // namespace handler
