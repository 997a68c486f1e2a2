#pragma once
// Reads the process and host figures from /proc on a background thread.
//
// Lifetime: the constructor takes the first sample before it returns, so
// latest() is meaningful at once, then starts a thread that samples every
// `period`. The destructor stops and joins that thread.
// Thread safety: latest() may be called from any thread; it returns one whole
// sample, never a mix of two.
// Failure: a /proc file that cannot be read leaves its figures at 0 in that
// sample; sampling goes on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "metrics/sample.hpp"

namespace metrics {

// Cumulative CPU counters of the whole host, in clock ticks since boot.
struct HostCpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

class Sampler {
 public:
  static constexpr std::chrono::milliseconds kDefaultPeriod{3000};

  explicit Sampler(std::chrono::milliseconds period = kDefaultPeriod);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  Sample latest() const;

 private:
  void run(std::stop_token stop);
  void takeSample();

  std::chrono::milliseconds period_;
  // Only the sampling thread (and the constructor, before it starts) touches this.
  HostCpuTimes previousCpu_;
  mutable std::mutex latestMutex_;
  Sample latest_;
  std::mutex wakeMutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: starts after everything above is ready, stops first
};

}  // namespace metrics
