#include "services/coherence/version_watch.hpp"

#include "base/log.hpp"

namespace coherence {

VersionWatch::VersionWatch(std::chrono::milliseconds interval, ReadVersion read, Flush flush, OwnRaises* own)
    : interval_(interval), read_(std::move(read)), flush_(std::move(flush)), own_(own) {
  checkOnce();
  thread_ = std::thread([this] { run(); });
}

VersionWatch::~VersionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void VersionWatch::checkOnce() {
  auto version = read_();
  if (!version) {
    // One line when the database goes away, none while it stays away.
    if (reachable_.exchange(false, std::memory_order_relaxed))
      base::logLine("site version check failed, serving cached pages: " + version.error().message);
    return;
  }
  reachable_.store(true, std::memory_order_relaxed);
  // Taken after the reading: a write that commits in between is kept for the
  // next one rather than mistaken for another instance's.
  if (own_ != nullptr) {
    for (std::uint64_t raised : own_->Take()) check_.Own(raised);
  }
  if (check_.Observe(*version)) flush_();
}

void VersionWatch::run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    checkOnce();
    lock.lock();
  }
}

}  // namespace coherence
