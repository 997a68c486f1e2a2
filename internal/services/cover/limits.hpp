#pragma once
// The bounds on decoding an uploaded cover, from the settings.

#include "image/plan.hpp"
#include "image/worker_gate.hpp"
#include "interfaces/ienv.hpp"

namespace cover {

// IMAGE_MAX_MEGAPIXELS and IMAGE_MAX_SECONDS over image::Limits' defaults;
// a value that is no whole number from 1 on keeps the default and is
// reported with one log line.
image::Limits CoverLimits(const interfaces::IEnv& env);

// IMAGE_WORKERS (by default the cores this process may run on) and
// IMAGE_QUEUE (by default kDefaultQueue), by the same rules.
inline constexpr std::size_t kDefaultQueue = 16;
image::GateLimits CoverWorkerGate(const interfaces::IEnv& env);

}  // namespace cover
