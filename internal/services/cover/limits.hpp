#pragma once
// The bounds on decoding an uploaded cover, from the settings.

#include "image/plan.hpp"
#include "image/worker_gate.hpp"
#include "services/env/settings.hpp"

namespace cover {

// IMAGE_MAX_MEGAPIXELS and IMAGE_MAX_SECONDS.
image::Limits CoverLimits(const env::Settings& env);

// IMAGE_WORKERS (when absent, the cores this process may run on) and
// IMAGE_QUEUE.
image::GateLimits CoverWorkerGate(const env::Settings& env);

}  // namespace cover
