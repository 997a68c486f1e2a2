#pragma once
// What one reading of the site version means for the page cache. Pure: the
// watch feeds it readings, it says when the cached pages are stale.

#include <cstdint>
#include <optional>

namespace coherence {

class VersionCheck {
 public:
  // The first reading only records the version: the cache was filled after
  // it. A later reading that differs (up or down: a restored backup counts
  // too) means another instance changed the site.
  bool Observe(std::uint64_t version) {
    const bool changed = seen_.has_value() && *seen_ != version;
    seen_ = version;
    return changed;
  }

 private:
  std::optional<std::uint64_t> seen_;
};

}  // namespace coherence
