/*
 * Limits how many callers work at once and queues the overflow in arrival order. enter() asks
 * admit() for a verdict under the mutex, then starts, waits on freed_ or fails; leave() gives the
 * place back and wakes the waiters.
 */
#include "image/worker_gate.hpp"

#include "image/plan.hpp"

namespace image {

Admission admit(std::size_t running, std::size_t waiting, const GateLimits& limits) {
  if (running < limits.workers && waiting == 0) return Admission::start;
  if (waiting < limits.queue) return Admission::wait;
  return Admission::refuse;
}

base::Result<WorkerGate::Slot> WorkerGate::enter() {
  std::unique_lock lock(mutex_);
  switch (admit(running_, waiting_, limits_)) {
    case Admission::refuse: return base::fail(refusal(Refusal::busy, {}));
    case Admission::start: ++running_; return Slot(this);
    case Admission::wait: break;
  }
  const std::uint64_t ticket = issued_++;
  ++waiting_;
  freed_.wait(lock, [&] { return ticket == served_ && running_ < limits_.workers; });
  ++served_;
  --waiting_;
  ++running_;
  // The next in line may find a worker free too.
  freed_.notify_all();
  return Slot(this);
}

void WorkerGate::leave() {
  {
    const std::lock_guard lock(mutex_);
    --running_;
  }
  // All waiters wake because only the one whose ticket equals served_ can go on, and a single
  // notification might reach another.
  freed_.notify_all();
}

std::size_t WorkerGate::running() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

std::size_t WorkerGate::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace image
