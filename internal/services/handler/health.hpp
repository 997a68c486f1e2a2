#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace handler {

// "/healthz" for a load balancer: 200 whenever the process is serving (cached
// pages are served without the database), with the database's state from the
// site version watch in the body. Costs no database round trip.
http::Handler HealthHandler(const interfaces::IApp& app);

}  // namespace handler
