#pragma once
// The live metrics address: one request function that answers GET with the
// latest sample as JSON when "Accept" is exactly "application/json", and
// hands every other GET to the application's page, which polls the same
// address and charts the figures (in the application's own layout, with its
// own script). Without a page such a GET fails with 406 "Not Acceptable".
// Any other method fails with 405 "Method Not Allowed".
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
  // Answers every GET that does not ask for JSON.
  http::Handler page;
};

// Starts a sampler of its own.
http::Handler monitor(MonitorSettings settings = {});

// Serves the figures of an existing sampler; `page` as in MonitorSettings.
http::Handler monitor(std::shared_ptr<const Sampler> sampler, http::Handler page = {});

}  // namespace metrics
