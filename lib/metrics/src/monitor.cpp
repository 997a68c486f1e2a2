#include "metrics/monitor.hpp"

#include <utility>

#include "http/http_error.hpp"

namespace metrics {

namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

struct Asset {
  std::string_view query;
  std::string_view (*text)();
  std::string_view type;
};

constexpr Asset kAssets[] = {
    {"asset=script", MonitorScript, "text/javascript; charset=utf-8"},
    {"asset=style", MonitorStyle, "text/css; charset=utf-8"},
};

// The asset that the request target's query names, if any.
const Asset* assetOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return nullptr;
  for (const Asset& asset : kAssets) {
    if (target.substr(mark + 1) == asset.query) return &asset;
  }
  return nullptr;
}

}  // namespace

http::Handler Monitor(MonitorSettings settings) {
  return Monitor(std::make_shared<const Sampler>(settings.period), std::move(settings.page));
}

http::Handler Monitor(std::shared_ptr<const Sampler> sampler, http::Handler page) {
  return [sampler = std::move(sampler), page = std::move(page)](http::RequestContext& c) -> base::Status {
    if (c.method() != "GET") return std::unexpected(http::HttpError(405, "Method Not Allowed"));
    c.status(200);
    if (const Asset* asset = assetOf(c.target())) {
      c.send(std::string(asset->text()), asset->type);
      return {};
    }
    // Only the exact value asks for data; a browser's list of types gets the page.
    if (c.header("Accept") == kJsonType) {
      c.send(toJson(sampler->latest()), kJsonType);
      return {};
    }
    if (page) return page(c);
    c.send(std::string(MonitorPage()), kHtmlType);
    return {};
  };
}

}  // namespace metrics
