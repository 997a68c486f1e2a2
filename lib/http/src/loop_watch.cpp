#include "loop_watch.hpp"

#include <system_error>

namespace http::detail {

void LoopWatch::start(std::vector<LoopThreads*> loops) {
  stop();
  loops_ = std::move(loops);
  stopping_ = false;
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // Without a thread to spare the loops still run; only a blocked
    // handler then holds up its loop until it returns.
    loops_.clear();
  }
}

void LoopWatch::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LoopWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kPeriod, [this] { return stopping_; })) {
    for (LoopThreads* loop : loops_) loop->relieve();
  }
}

}  // namespace http::detail
