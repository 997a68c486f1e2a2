#include "loop_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "base/blocking_wait.hpp"

namespace http::detail {
namespace {

using namespace std::chrono_literals;

// A stand-in for an event loop: a queue of jobs that any of its threads runs.
class JobQueue {
 public:
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    ready_.notify_all();
  }
  LoopSlice runFor(std::chrono::steady_clock::duration slice) {
    const auto until = std::chrono::steady_clock::now() + slice;
    bool worked = false;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return LoopSlice::stopped;
      if (!ready_.wait_until(lock, until, [this] { return stopped_ || !jobs_.empty(); })) {
        return worked ? LoopSlice::worked : LoopSlice::idle;
      }
      if (stopped_) continue;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      worked = true;
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
};

TEST(LoopThreads, AnnouncedWaitHandsTheLoopToAnotherThreadWithoutTheWatch) {
  // One thread and no watch: only the announcement can start a second
  // thread, so the quick job runs while the first is still held.
  JobQueue queue;
  LoopThreads threads(1, 1, [&queue](std::chrono::steady_clock::duration slice) { return queue.runFor(slice); });
  threads.start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue.post([released] {
    UserCodeScope inUserCode;
    base::announceBlockingWait();
    released.wait();
  });
  std::promise<void> quickRan;
  queue.post([&quickRan] { quickRan.set_value(); });
  const bool ranWhileHeld = quickRan.get_future().wait_for(5s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(ranWhileHeld);
  queue.stop();
  threads.waitForExit();
}

}  // namespace
}  // namespace http::detail
