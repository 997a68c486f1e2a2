#include "services/config/config.hpp"

#include "services/config/server_limits.hpp"

namespace config {

http::ServerSettings Init(const interfaces::IApp& app) {
  const env::Settings& env = app.GetEnvService();
  http::ServerSettings settings;
  settings.views = initEngine(env);
  settings.errorHandler = initErrorHandler(app);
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
