#include "services/config/config.hpp"

#include "services/config/server_limits.hpp"

namespace config {

http::ServerSettings Init(const app::Site& site) {
  const env::Settings& env = site.Settings;
  http::ServerSettings settings;
  settings.errorHandler = initErrorHandler(site);
  settings.loopThreads = env.LoopThreads;
  // No page of the blog is meant to be shown inside another site's frame,
  // where a click on a delete form could be stolen.
  settings.defaultHeaders = {
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", "frame-ancestors 'none'"},
  };
  ApplyServerLimits(env, settings);
  return settings;
}

}  // namespace config
