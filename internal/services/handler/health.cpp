/*
 * Answers with a short plain-text body whose database line comes from the state the version watch
 * already holds, and "unreachable" changes only that line, not the outcome.
 */
#include "services/handler/health.hpp"

#include "services/coherence/version_watch.hpp"

namespace handler {

http::Handler HealthHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    // May be null, and the body then says "not watched".
    const coherence::VersionWatch* watch = site.VersionWatch;
    std::string_view database = "not watched";
    if (watch != nullptr) database = watch->DatabaseReachable() ? "reachable" : "unreachable";
    ctx.setHeader("Cache-Control", "no-store");
    ctx.send("ok\ndatabase: " + std::string(database) + "\n", "text/plain; charset=utf-8");
    return {};
  };
}

}  // namespace handler
