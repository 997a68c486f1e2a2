#pragma once
#include "app/site.hpp"
#include "http/server.hpp"
#include "models/tag.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

// The published articles carrying the tag of the route parameter "tag",
// cached under its canonical address /tag/<tag>. NotFound for an unknown tag.
http::Handler TagHandler(const app::Site& site);

// The tag stored under the parameter of `address` (FindByParam), or NotFound.
base::Result<models::Tag> FindTag(const app::Site& site, const http::RequestContext& ctx,
                                  const CanonicalAddress& address);

}  // namespace handler
