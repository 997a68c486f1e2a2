#include "services/config/config.hpp"

#include "services/config/server_limits.hpp"

namespace config {

http::ServerSettings Init(const interfaces::IApp& app) {
  const interfaces::IEnv& env = app.GetEnvService();
  http::ServerSettings settings;
  settings.appName = "velbrook";
  settings.disableStartupMessage = true;
  settings.views = initEngine(env);
  settings.errorHandler = initErrorHandler(app);
  ApplyServerLimits(env, settings);
  return settings;
}

}  // namespace config
