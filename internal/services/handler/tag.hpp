#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"
#include "models/tag.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

// The published articles carrying the tag of the route parameter "tag",
// cached under its canonical address /tag/<tag>. NotFound for an unknown tag.
http::Handler TagHandler(const interfaces::IApp& app);

// The tag stored under the parameter of `address` (FindByParam), or NotFound.
base::Result<models::Tag> FindTag(const interfaces::IApp& app, const http::RequestContext& ctx,
                                  const CanonicalAddress& address);

}  // namespace handler
