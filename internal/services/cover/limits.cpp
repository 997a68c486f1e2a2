#include "services/cover/limits.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace cover {
namespace {

// A gigapixel or an hour: anything more is surely a slip.
constexpr std::uint64_t kLargest = 1000;
constexpr std::uint64_t kLargestSeconds = 3600;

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
