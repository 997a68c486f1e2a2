#pragma once
// Keeps this instance's page cache coherent with the other instances over the
// same database: every admin write raises the site version in its own
// transaction, and the watch reads it on a thread of its own every
// `interval`, emptying the cache when another instance changed it.
//
// A failed reading keeps the cached pages (they are served while the
// database is away) and is logged once per outage; the next reading that
// succeeds and differs empties the cache.
//
// Thread safety: DatabaseReachable may be called from any thread. The
// callbacks run on the watch's thread. Destroying the watch stops the thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/error.hpp"
#include "services/coherence/own_raises.hpp"
#include "services/coherence/version_check.hpp"

namespace coherence {

class VersionWatch {
 public:
  using ReadVersion = std::function<base::Result<std::uint64_t>()>;
  using Flush = std::function<void()>;

  // Reads the version once on the calling thread, then every `interval` on
  // the watch's thread. A version `own` holds was raised by this instance,
  // which flushed for it: it empties nothing (see VersionCheck). `own` must
  // outlive the watch; without it every change counts.
  VersionWatch(std::chrono::milliseconds interval, ReadVersion read, Flush flush, OwnRaises* own = nullptr);
  VersionWatch(const VersionWatch&) = delete;
  VersionWatch& operator=(const VersionWatch&) = delete;
  ~VersionWatch();

  // Whether the last reading reached the database.
  bool DatabaseReachable() const { return reachable_.load(std::memory_order_relaxed); }

 private:
  void checkOnce();
  void run();

  const std::chrono::milliseconds interval_;
  const ReadVersion read_;
  const Flush flush_;
  OwnRaises* const own_;
  std::atomic<bool> reachable_{false};
  VersionCheck check_;  // used on one thread at a time: the constructor's, then the watch's
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace coherence
