#pragma once
#include "http/server.hpp"
#include "interfaces/iapp.hpp"

namespace admin {

// The live metrics page in the admin layout ("admin/metrics"); its script
// polls the same address for the figures, which the metrics component answers.
http::Handler MetricsPageHandler(const interfaces::IApp& app);

}  // namespace admin
