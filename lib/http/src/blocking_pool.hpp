#pragma once
// An elastic pool of threads for request handlers, which may block (database
// calls, a mail dialogue of many seconds). A task never waits behind another
// task: when every worker is busy a new one is started, up to kMaxThreads.
// Workers left idle for kIdleRetirement go away, down to `minThreads`.
//
// Thread safety: submit() may be called from any thread. Destruction waits
// for the running and queued tasks to finish.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace http::detail {

class BlockingPool {
 public:
  using Task = std::move_only_function<void()>;

  // Enough for thousands of slow requests at once; beyond it tasks queue.
  static constexpr std::size_t kMaxThreads = 2048;
  static constexpr std::chrono::seconds kIdleRetirement{10};

  explicit BlockingPool(std::size_t minThreads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(Task task);
  // Blocks until no task is queued or running.
  void waitIdle();

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace http::detail
