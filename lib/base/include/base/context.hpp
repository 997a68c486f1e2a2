#pragma once
// A cancellation context handed to every blocking operation made on behalf of
// a request. Copies share one cancellation state; cancel() on any copy is seen
// by all. A default-constructed context is never cancelled ("background").

#include <atomic>
#include <memory>

#include "base/error.hpp"

namespace base {

class Context {
 public:
  Context() = default;

  // A context that can be cancelled later through cancel().
  static Context cancellable() {
    Context c;
    c.state_ = std::make_shared<std::atomic<bool>>(false);
    return c;
  }

  // A live cancellable context for the next request of a connection: `spent`
  // itself, made live again, when no copy of it is left anywhere else (so
  // nobody can see the change), otherwise a new one.
  static Context renewed(Context spent) {
    if (spent.state_ && spent.state_.use_count() == 1) {
      spent.state_->store(false, std::memory_order_release);
      return spent;
    }
    return cancellable();
  }

  void cancel() const {
    if (state_) state_->store(true, std::memory_order_release);
  }
  bool cancelled() const { return state_ && state_->load(std::memory_order_acquire); }

  // Success while the context is live; the "context canceled" error after cancel().
  Status check() const {
    if (cancelled()) return fail("context canceled");
    return {};
  }

 private:
  std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace base
