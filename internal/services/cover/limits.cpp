#include "services/cover/limits.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace cover {
namespace {

// A gigapixel or an hour: anything more is surely a slip.
constexpr std::uint64_t kLargest = 1000;
constexpr std::uint64_t kLargestSeconds = 3600;
constexpr std::uint64_t kLargestCount = 4096;

std::optional<std::uint64_t> setting(const char* key, const std::string& text, std::uint64_t largest) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > largest) {
    base::logLine(std::string(key) + "=" + text + " is not a whole number from 1 to " + std::to_string(largest) +
                  "; the default stays");
    return std::nullopt;
  }
  return value;
}

// The affinity mask, not the machine: a server pinned to two cores gets two
// workers.
std::size_t usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

}  // namespace

image::Limits CoverLimits(const interfaces::IEnv& env) {
  image::Limits limits;
  if (auto mp = setting("IMAGE_MAX_MEGAPIXELS", env.GetImageMaxMegapixels(), kLargest)) {
    limits.maxPixels = *mp * 1'000'000;
  }
  if (auto s = setting("IMAGE_MAX_SECONDS", env.GetImageMaxSeconds(), kLargestSeconds)) {
    limits.maxTime = std::chrono::seconds(*s);
  }
  return limits;
}

}  // namespace cover

namespace cover {

image::GateLimits CoverWorkerGate(const interfaces::IEnv& env) {
  image::GateLimits gate{.workers = usableCores(), .queue = kDefaultQueue};
  if (auto workers = setting("IMAGE_WORKERS", env.GetImageWorkers(), kLargestCount)) gate.workers = *workers;
  if (auto queue = setting("IMAGE_QUEUE", env.GetImageQueue(), kLargestCount)) gate.queue = *queue;
  return gate;
}

}  // namespace cover
