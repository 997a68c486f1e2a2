#include "services/cache/cache.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "services/cache/writer_preferring_lock.hpp"

namespace cache {

namespace {

// Lets Get look a std::string_view up without building a std::string key.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

using Map = std::unordered_map<std::string, interfaces::CacheValue, KeyHash, std::equal_to<>>;

// One build of a missing key, which the other misses of that key wait for.
struct Flight {
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<base::Result<interfaces::CacheValue>> result;

  void finish(base::Result<interfaces::CacheValue> value) {
    {
      std::lock_guard guard(mutex);
      result = std::move(value);
    }
    finished.notify_all();
  }
  base::Result<interfaces::CacheValue> wait() {
    std::unique_lock guard(mutex);
    finished.wait(guard, [this] { return result.has_value(); });
    return *result;
  }
};

using Flights = std::unordered_map<std::string, std::shared_ptr<Flight>, KeyHash, std::equal_to<>>;

class PageCache final : public interfaces::ICache {
 public:
  std::optional<interfaces::CacheValue> Get(std::string_view key) const override {
    std::shared_lock guard(lock_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->second;
  }

  void Set(std::string_view key, interfaces::CacheValue value) override {
    std::string ownedKey(key);  // built before the lock: writers hold it as briefly as possible
    interfaces::CacheValue replaced;
    {
      std::unique_lock guard(lock_);
      auto it = data_.find(ownedKey);
      if (it != data_.end()) {
        replaced = std::exchange(it->second, std::move(value));
      } else {
        data_.emplace(std::move(ownedKey), std::move(value));
      }
    }
    // `replaced` is released here, outside the lock, in case it was the last holder.
  }

  base::Result<interfaces::CacheValue> GetOrBuild(std::string_view key, const Builder& build) override {
    if (auto hit = Get(key)) return std::move(*hit);
    std::shared_ptr<Flight> flight;
    bool leads = false;
    std::uint64_t generation = 0;
    {
      std::lock_guard guard(flightsLock_);
      // A build that finished since the lookup above has stored its value.
      if (auto hit = Get(key)) return std::move(*hit);
      auto [it, first] = flights_.try_emplace(std::string(key));
      if (first) {
        it->second = std::make_shared<Flight>();
        generation = generation_.load(std::memory_order_acquire);
      }
      flight = it->second;
      leads = first;
    }
    if (!leads) return flight->wait();
    return runFlight(key, *flight, generation, build);
  }

  void FlushAll() override {
    Map dropped;
    {
      std::unique_lock guard(lock_);
      // Builds that began before now must not store what they read.
      generation_.fetch_add(1, std::memory_order_acq_rel);
      data_.swap(dropped);
    }
    Flights running;
    {
      std::lock_guard guard(flightsLock_);
      flights_.swap(running);
    }
    // The old entries are freed here, outside the locks.
  }

 private:
  base::Result<interfaces::CacheValue> runFlight(std::string_view key, Flight& flight, std::uint64_t generation,
                                                 const Builder& build) {
    base::Result<interfaces::CacheValue> built = build();
    if (built) store(key, *built, generation);
    flight.finish(built);
    std::lock_guard guard(flightsLock_);
    auto it = flights_.find(key);
    if (it != flights_.end() && it->second.get() == &flight) flights_.erase(it);
    return built;
  }

  // Set, unless a FlushAll came after the build of `value` began.
  void store(std::string_view key, const interfaces::CacheValue& value, std::uint64_t generation) {
    std::string ownedKey(key);
    interfaces::CacheValue replaced;
    std::unique_lock guard(lock_);
    if (generation_.load(std::memory_order_acquire) != generation) return;
    auto [it, inserted] = data_.try_emplace(std::move(ownedKey), value);
    if (!inserted) replaced = std::exchange(it->second, value);
    guard.unlock();
  }

  mutable WriterPreferringLock lock_;
  Map data_;
  // Raised by every FlushAll, under the exclusive lock.
  std::atomic<std::uint64_t> generation_{0};
  std::mutex flightsLock_;
  Flights flights_;
};

}  // namespace

std::unique_ptr<interfaces::ICache> Init() { return std::make_unique<PageCache>(); }

}  // namespace cache
