#pragma once
// The elastic set of threads that run one event loop. Handlers run inline on
// these threads, so a handler that blocks (a database call, a mail dialogue
// of many seconds) takes its thread out of the loop for that long. To keep
// the loop moving, the set is told when a thread enters and leaves user code,
// and a watch calls relieve() every few milliseconds: when fewer than
// `minFree` threads have been free at two looks in a row with no handler
// entering between them, the same handlers have held the loop all along, and
// another thread starts. Quick handlers (a cached page) thus never cost a
// second thread: a second thread on a loop would share its queue, and every
// completion handed from one to the other is a wake-up that shows in the
// tail; a blocked handler holds up the rest of its loop for at most two
// periods of the watch. The set never shrinks below `baseThreads`. A thread
// beyond that retires at the end of a slice once it is not needed (the set
// would still have `baseThreads` and `minFree` free threads without it), busy
// or not: under steady load a preempted handler can look like a blocked one,
// and threads started for such moments must not pile up for good, since every
// extra thread on the loop costs wake-ups and lock traffic on each request.
// While the set has such threads its slices last kSurplusSlice, not
// kRetirementCheck: hundreds of threads back from a database that stalled
// would otherwise share the loop's queue for up to a second, each completion
// a wake-up of one of them, and the loop's cached pages would wait on the
// hand-overs.
//
// Code that knows it is about to wait (a database call) need not wait for the
// watch: a loop thread installs its set as the thread's blocking hook (see
// base/blocking_wait.hpp), and an announced wait starts the thread at once,
// so the rest of the loop never stalls behind it.
//
// The loop itself is opaque here: `runSlice` runs it for at most the given
// time and says whether it did any work or was stopped, so this file stays
// free of the network library.
//
// Thread safety: enterUserCode()/leaveUserCode() may be called from any loop
// thread at any time; relieve() from the watch's one thread; start() and
// waitForExit() from one controlling thread.
// Destruction waits for every thread to leave.
//
// A server may run several loops, each with a set of its own; current() tells
// a thread which set it belongs to, so code deep in a request can say that it
// is about to block without being handed the set.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/blocking_wait.hpp"

namespace http::detail {

enum class LoopSlice { worked, idle, stopped };

class LoopThreads final : private base::BlockingHook {
 public:
  using RunSlice = std::function<LoopSlice(std::chrono::steady_clock::duration)>;

  // Each blocked handler holds one thread, so this bounds how many slow
  // requests run at once (thousands of waits on mail or the database); beyond
  // it new handlers still run, but a further blocking one may delay others.
  static constexpr std::size_t kMaxThreads = 2048;
  static constexpr std::chrono::seconds kRetirementCheck{1};
  static constexpr std::chrono::milliseconds kSurplusSlice{2};

  LoopThreads(std::size_t baseThreads, std::size_t minFree, RunSlice runSlice);
  ~LoopThreads();
  LoopThreads(const LoopThreads&) = delete;
  LoopThreads& operator=(const LoopThreads&) = delete;

  // Starts the base threads.
  void start();
  // Brackets user code run on a loop thread.
  void enterUserCode();
  void leaveUserCode();
  // Starts another thread when the loop's threads have been held in user
  // code since the last call (see above).
  void relieve();
  // On a loop thread in user code that is about to wait: starts another
  // thread now unless enough are free.
  void waitBegins() override;
  // Blocks until every thread has left (the loop was stopped).
  void waitForExit();
  // The set the calling thread runs for; null on any other thread.
  static LoopThreads* current();

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  static void spawn(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// RAII form of enterUserCode()/leaveUserCode() on the calling thread's set;
// off the loop threads nothing needs telling.
class UserCodeScope {
 public:
  UserCodeScope() : threads_(LoopThreads::current()) {
    if (threads_ != nullptr) threads_->enterUserCode();
  }
  ~UserCodeScope() {
    if (threads_ != nullptr) threads_->leaveUserCode();
  }
  UserCodeScope(const UserCodeScope&) = delete;
  UserCodeScope& operator=(const UserCodeScope&) = delete;

 private:
  LoopThreads* threads_;
};

}  // namespace http::detail
