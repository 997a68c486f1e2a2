#pragma once
// The HTTP server's client time limits, connection cap and stop limit, from
// the settings (HTTP_* keys, see config/.env.example). Each value is a whole
// number: seconds, bytes per second, connections or percent; 0 means no limit
// (for HTTP_MAX_CONNECTIONS: as many as the descriptor limit allows). An
// empty value keeps the server's default; any other text keeps it too, with
// one log line naming the key. TRUSTED_PROXIES lists IP addresses separated
// by commas or spaces; an entry that is none is left out with a log line.

#include "http/server.hpp"
#include "interfaces/ienv.hpp"

namespace config {

void ApplyServerLimits(const interfaces::IEnv& env, http::ServerSettings& settings);

}  // namespace config
