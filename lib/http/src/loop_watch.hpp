#pragma once
// The watch over a server's event loops: one thread that every period calls
// relieve() on each loop's threads (see loop_threads.hpp), so that a loop
// whose handlers block gets another thread while quick handlers never pay
// for one. One thread for all loops, and only a few wake-ups a millisecond:
// a watch per loop would cost as much again as the loops save.
//
// Thread safety: start() and stop() from one controlling thread. stop()
// returns once the watch's thread has ended, so no thread starts after it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "loop_threads.hpp"

namespace http::detail {

class LoopWatch {
 public:
  static constexpr std::chrono::milliseconds kPeriod{2};

  LoopWatch() = default;
  ~LoopWatch() { stop(); }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  // The loops must outlive the watch, or at least its stop().
  void start(std::vector<LoopThreads*> loops);
  void stop();

 private:
  void watch();

  std::vector<LoopThreads*> loops_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace http::detail
