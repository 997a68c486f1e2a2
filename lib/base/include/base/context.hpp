#pragma once
// A cancellation context handed to every blocking operation made on behalf of
// a request. Copies share one cancellation state; cancel() on any copy is seen
// by all. A default-constructed context is never cancelled ("background").
//
// A context also names the lane of the work it is handed with, so that a
// shared resource (the database pool) can keep a part for the site's owner
// and give the costliest anonymous work a smaller share. The lane is a plain
// value of each copy: withLane() makes a copy in another lane that still
// shares the cancellation.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.hpp"

namespace base {

// Whom a piece of work serves.
enum class Lane : std::uint8_t {
  visitor,  // an anonymous request: the default of every context
  search,   // an anonymous search, the costliest of the anonymous reads
  owner,    // the site's owner and the server's own upkeep, which a flood of visitors must not starve
};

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
      spent.lane_ = Lane::visitor;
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

  Lane lane() const { return lane_; }
  // A copy in `lane`, cancelled together with this context.
  Context withLane(Lane lane) const {
    Context copy = *this;
    copy.lane_ = lane;
    return copy;
  }

 private:
  std::shared_ptr<std::atomic<bool>> state_;
  Lane lane_ = Lane::visitor;
};

}  // namespace base
