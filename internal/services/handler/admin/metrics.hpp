#pragma once
#include "app/site.hpp"
#include "http/server.hpp"

namespace admin {

// The live metrics page in the admin layout ("admin/metrics"); its script
// polls the same address for the figures, which the metrics component answers.
http::Handler MetricsPageHandler(const app::Site& site);

}  // namespace admin
