#pragma once
// The elastic set of threads that run the server's event loop. Handlers run
// inline on these threads, so a handler that blocks (a database call, a mail
// dialogue of many seconds) takes its thread out of the loop for that long.
// To keep the loop moving, the set is told when a thread enters and leaves
// user code, and whenever fewer than `minFree` threads would remain free to
// run the loop, another thread is started at once, before the user code runs.
// The set never shrinks below `baseThreads`. A thread beyond that retires
// at the end of a slice of kRetirementCheck once it is not needed (the set
// would still have `baseThreads` and `minFree` free threads without it), busy
// or not: under steady load a preempted handler can look like a blocked one,
// and threads started for such moments must not pile up for good, since every
// extra thread on the loop costs wake-ups and lock traffic on each request.
//
// The loop itself is opaque here: `runSlice` runs it for at most the given
// time and says whether it did any work or was stopped, so this file stays
// free of the network library.
//
// Thread safety: enterUserCode()/leaveUserCode() may be called from any loop
// thread at any time; start() and waitForExit() from one controlling thread.
// Destruction waits for every thread to leave.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace http::detail {

enum class LoopSlice { worked, idle, stopped };

class LoopThreads {
 public:
  using RunSlice = std::function<LoopSlice(std::chrono::steady_clock::duration)>;

  // Each blocked handler holds one thread, so this bounds how many slow
  // requests run at once (thousands of waits on mail or the database); beyond
  // it new handlers still run, but a further blocking one may delay others.
  static constexpr std::size_t kMaxThreads = 2048;
  static constexpr std::chrono::seconds kRetirementCheck{1};

  LoopThreads(std::size_t baseThreads, std::size_t minFree, RunSlice runSlice);
  ~LoopThreads();
  LoopThreads(const LoopThreads&) = delete;
  LoopThreads& operator=(const LoopThreads&) = delete;

  // Starts the base threads.
  void start();
  // Brackets user code run on a loop thread.
  void enterUserCode();
  void leaveUserCode();
  // Blocks until every thread has left (the loop was stopped).
  void waitForExit();

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  static void spawn(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// RAII form of enterUserCode()/leaveUserCode().
class UserCodeScope {
 public:
  explicit UserCodeScope(LoopThreads& threads) : threads_(threads) { threads_.enterUserCode(); }
  ~UserCodeScope() { threads_.leaveUserCode(); }
  UserCodeScope(const UserCodeScope&) = delete;
  UserCodeScope& operator=(const UserCodeScope&) = delete;

 private:
  LoopThreads& threads_;
};

}  // namespace http::detail
