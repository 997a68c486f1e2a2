#include "loop_threads.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace http::detail {

namespace {
thread_local LoopThreads* tCurrent = nullptr;
}  // namespace

struct LoopThreads::State {
  LoopThreads* owner = nullptr;  // outlives every thread: its destructor waits for them
  std::size_t baseThreads = 1;
  std::size_t minFree = 1;
  RunSlice runSlice;
  // Both counters are read together without a lock: a thread that enters user
  // code and a thread that retires each change one and then read the other
  // (sequentially consistent), so at least one of them sees the other and
  // either a new thread starts or the retirement is undone.
  std::atomic<std::size_t> threads{0};
  std::atomic<std::size_t> inUserCode{0};
  // Counts every entry into user code, so that the watch can tell one handler
  // blocked for its whole period from many quick ones.
  std::atomic<std::size_t> entries{0};
  // Set by the first thread that sees the loop stopped, before it leaves;
  // no thread starts after that.
  std::atomic<bool> stopped{false};
  // What relieve() saw the last time; only the watch's thread uses them.
  bool shortSeen = false;
  std::size_t entriesSeen = 0;
  std::mutex mutex;
  std::condition_variable exited;
};

LoopThreads::LoopThreads(std::size_t baseThreads, std::size_t minFree, RunSlice runSlice)
    : state_(std::make_shared<State>()) {
  state_->owner = this;
  state_->baseThreads = std::max<std::size_t>(1, baseThreads);
  state_->minFree = std::max<std::size_t>(1, minFree);
  state_->runSlice = std::move(runSlice);
}

LoopThreads::~LoopThreads() { waitForExit(); }

void LoopThreads::start() {
  for (std::size_t i = 0; i < state_->baseThreads; ++i) {
    state_->threads.fetch_add(1);
    try {
      std::thread(work, state_).detach();
    } catch (const std::system_error&) {
      state_->threads.fetch_sub(1);
    }
  }
}

void LoopThreads::enterUserCode() {
  state_->inUserCode.fetch_add(1);
  state_->entries.fetch_add(1, std::memory_order_relaxed);
}

void LoopThreads::leaveUserCode() { state_->inUserCode.fetch_sub(1); }

void LoopThreads::relieve() {
  State& state = *state_;
  const std::size_t entries = state.entries.load(std::memory_order_relaxed);
  const std::size_t busy = state.inUserCode.load();
  const bool isShort = busy > 0 && state.threads.load() < busy + state.minFree;
  // Short now and at the last look, with nobody entering user code since:
  // the same handlers have held the loop's threads all along.
  const bool stuck = isShort && state.shortSeen && entries == state.entriesSeen;
  state.shortSeen = isShort;
  state.entriesSeen = entries;
  if (stuck) spawn(state_);
}

void LoopThreads::waitBegins() { spawn(state_); }

LoopThreads* LoopThreads::current() { return tCurrent; }

void LoopThreads::waitForExit() {
  std::unique_lock lock(state_->mutex);
  state_->exited.wait(lock, [this] { return state_->threads.load() == 0; });
}

void LoopThreads::spawn(const std::shared_ptr<State>& state) {
  std::size_t current = state->threads.load();
  for (;;) {
    // Another thread entering user code at the same moment may have started one already.
    if (current >= state->inUserCode.load() + state->minFree || current >= kMaxThreads) return;
    if (state->threads.compare_exchange_weak(current, current + 1)) break;
  }
  // A loop that stopped meanwhile may already have been waited for.
  if (state->stopped.load()) {
    state->threads.fetch_sub(1);
    std::lock_guard lock(state->mutex);
    state->exited.notify_all();
    return;
  }
  try {
    // The thread shares the state, so it may outlive this object's owner's
    // interest in it without touching freed memory.
    std::thread(work, state).detach();
  } catch (const std::system_error&) {
    state->threads.fetch_sub(1);
  }
}

void LoopThreads::work(std::shared_ptr<State> state) {
  tCurrent = state->owner;
  base::installBlockingHook(state->owner);
  for (;;) {
    const bool surplus = state->threads.load() > state->baseThreads;
    const LoopSlice slice = state->runSlice(surplus ? std::chrono::steady_clock::duration(kSurplusSlice)
                                                    : std::chrono::steady_clock::duration(kRetirementCheck));
    if (slice == LoopSlice::stopped) {
      state->stopped.store(true);
      state->threads.fetch_sub(1);
      break;
    }
    if (state->threads.load() <= state->baseThreads) continue;
    const std::size_t remaining = state->threads.fetch_sub(1) - 1;
    if (remaining >= state->baseThreads && remaining >= state->inUserCode.load() + state->minFree) break;
    state->threads.fetch_add(1);
  }
  std::lock_guard lock(state->mutex);
  state->exited.notify_all();
}

}  // namespace http::detail
