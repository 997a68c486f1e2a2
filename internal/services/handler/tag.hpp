#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

// The published articles carrying the tag of the route parameter "tag"
// ("tag"), cached under "tag" + parameter. NotFound for an unknown tag.
http::Handler TagHandler(const interfaces::IApp& app);

}  // namespace handler
