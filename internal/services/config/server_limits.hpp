#pragma once
// The HTTP server's client time limits, connection cap, stop limit and
// trusted proxies, from the settings (HTTP_* keys and TRUSTED_PROXIES, see
// config/.env.example); an absent HTTP_MAX_CONNECTIONS keeps the server's cap.

#include "http/server.hpp"
#include "services/env/settings.hpp"

namespace config {

void ApplyServerLimits(const env::Settings& env, http::ServerSettings& settings);

}  // namespace config
