#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace handler {

// "/healthz" for a load balancer: 200 whenever the process is serving (cached
// pages are served without the database), with the database's state from the
// site version watch in the body. Costs no database round trip.
http::Handler HealthHandler(const app::Site& site);

}  // namespace handler
