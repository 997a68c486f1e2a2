#pragma once
// The site versions this instance's own writes raised, handed from the
// threads that write to the version watch: the writer has emptied its cache
// already, so its watch must not empty it again when it reads them.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace coherence {

class OwnRaises {
 public:
  // After the write's transaction committed.
  void Record(std::uint64_t version) {
    std::lock_guard lock(mutex_);
    versions_.push_back(version);
  }

  // Every version recorded since the last call.
  std::vector<std::uint64_t> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(versions_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint64_t> versions_;
};

}  // namespace coherence
