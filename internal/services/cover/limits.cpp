#include "services/cover/limits.hpp"

#include <sched.h>

#include <algorithm>

namespace cover {
namespace {

// The affinity mask, not the machine: a server pinned to two cores gets two
// workers.
std::size_t usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

}  // namespace

image::Limits CoverLimits(const env::Settings& env) {
  image::Limits limits;
  limits.maxPixels = std::uint64_t{env.ImageMaxMegapixels} * 1'000'000;
  limits.maxTime = env.ImageMaxSeconds;
  return limits;
}

image::GateLimits CoverWorkerGate(const env::Settings& env) {
  return image::GateLimits{.workers = env.ImageWorkers.value_or(usableCores()), .queue = env.ImageQueue};
}

}  // namespace cover
