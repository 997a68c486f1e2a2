#pragma once
// How many picture workers (worker.hpp) run at once. Each one may take a
// core and up to WorkerOptions::maxMemory, so uploads beyond `workers` wait
// their turn, first come first served, and beyond `queue` waiting ones are
// refused at once (Refusal::busy) rather than piling up threads and memory.
//
// admit() is the decision alone (pure); WorkerGate applies it to the callers
// of one process. Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "base/error.hpp"

namespace image {

// By default one worker and no one waiting: a caller that runs several
// uploads at once says how many.
struct GateLimits {
  std::size_t workers = 1;  // running at once, at least 1
  std::size_t queue = 0;    // waiting for a free worker
};

enum class Admission { start, wait, refuse };

// What a new caller does when `running` workers run and `waiting` callers
// wait already: it starts only when a worker is free and no one is ahead of it.
Admission admit(std::size_t running, std::size_t waiting, const GateLimits& limits);

class WorkerGate {
 public:
  explicit WorkerGate(GateLimits limits) : limits_(limits) {}
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;

  // A running worker's place, given back when it goes.
  class Slot {
   public:
    explicit Slot(WorkerGate* gate) : gate_(gate) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (gate_ != nullptr) gate_->leave();
    }

   private:
    WorkerGate* gate_;
  };

  // A place once a worker is free (blocking the caller meanwhile), or
  // Refusal::busy at once when the queue is full.
  base::Result<Slot> enter();

  std::size_t running() const;
  std::size_t waiting() const;
  const GateLimits& limits() const { return limits_; }

 private:
  void leave();

  const GateLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
  // Tickets keep the order of arrival among waiting callers.
  std::uint64_t issued_ = 0;
  std::uint64_t served_ = 0;
};

}  // namespace image
