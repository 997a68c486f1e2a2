#pragma once
// The memory that kept compressed copies may take, shared by every KeptBody
// that one server compresses. A copy that does not fit is not kept (the
// answer is compressed for its request alone instead).
//
// Thread safety: take() and give() may run on any threads at once.

#include <atomic>
#include <cstddef>

namespace http::detail {

class CodingBudget {
 public:
  explicit CodingBudget(std::size_t limit) : limit_(limit) {}

  // Reserves `bytes`; false, reserving nothing, when they do not fit.
  bool take(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace http::detail
