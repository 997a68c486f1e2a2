#pragma once
// What one reading of the site version means for the page cache. Pure: the
// watch feeds it readings and the versions this instance's own writes
// raised, it says when the cached pages are stale.

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>

namespace coherence {

class VersionCheck {
 public:
  // A version an own write raised (and whose change the writer flushed
  // already); one not above the last reading is long seen and ignored.
  void Own(std::uint64_t version) {
    if (!seen_ || version > *seen_) own_.insert(version);
  }

  // The first reading only records the version: the cache was filled after
  // it. Every write raises the version by one, so a later reading above the
  // last means stale pages unless each version between was raised here; a
  // reading below it (a restored backup) always does.
  bool Observe(std::uint64_t version) {
    bool changed = false;
    if (seen_ && version < *seen_) {
      changed = true;
      own_.clear();
    } else if (seen_ && version > *seen_) {
      const auto ownBetween = std::distance(own_.upper_bound(*seen_), own_.upper_bound(version));
      changed = static_cast<std::uint64_t>(ownBetween) != version - *seen_;
    }
    own_.erase(own_.begin(), own_.upper_bound(version));
    seen_ = version;
    return changed;
  }

 private:
  std::optional<std::uint64_t> seen_;
  std::set<std::uint64_t> own_;  // all above seen_
};

}  // namespace coherence
