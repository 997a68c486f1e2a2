#pragma once
// The live metrics page: one request function that answers GET with either
// the latest sample as JSON (when "Accept" is exactly "application/json") or
// an HTML page that polls the same address and charts the figures. The page
// has no inline script or style (a strict content security policy may guard
// it): it loads them from its own address with the query "asset=script" and
// "asset=style", which this function answers too. Any other method fails
// with 405 "Method Not Allowed". An application can answer browsers with a
// page of its own instead (a page in its own layout) that polls the same
// address.
//
// Thread safety: the returned function may be called from any number of
// workers at once. Ownership: it (and every copy of it) shares the sampler;
// the sampler's thread stops when the last copy is gone.

#include <memory>

#include "http/server.hpp"
#include "metrics/sampler.hpp"

namespace metrics {

struct MonitorSettings {
  std::chrono::milliseconds period = Sampler::kDefaultPeriod;
  // Answers every GET that does not ask for JSON; empty: MonitorPage().
  http::Handler page;
};

// Starts a sampler of its own.
http::Handler Monitor(MonitorSettings settings = {});

// Serves the figures of an existing sampler; `page` as in MonitorSettings.
http::Handler Monitor(std::shared_ptr<const Sampler> sampler, http::Handler page = {});

// The HTML page served to browsers, its script and its style.
std::string_view MonitorPage();
std::string_view MonitorScript();
std::string_view MonitorStyle();

}  // namespace metrics
