#include "metrics/monitor.hpp"

#include <utility>

#include "http/http_error.hpp"

namespace metrics {
namespace {

constexpr std::string_view kJsonType = "application/json";

}  // namespace

http::Handler monitor(MonitorSettings settings) {
  return monitor(std::make_shared<const Sampler>(settings.period), std::move(settings.page));
}

http::Handler monitor(std::shared_ptr<const Sampler> sampler, http::Handler page) {
  return [sampler = std::move(sampler), page = std::move(page)](http::RequestContext& c) -> base::Status {
    if (c.method() != "GET") return std::unexpected(http::httpError(405, "Method Not Allowed"));
    c.status(200);
    // Only the exact value asks for data; a browser's list of types gets the page.
    if (c.header("Accept") == kJsonType) {
      c.send(toJson(sampler->latest()), kJsonType);
      return {};
    }
    if (!page) return std::unexpected(http::httpError(406, "Not Acceptable"));
    return page(c);
  };
}

}  // namespace metrics
