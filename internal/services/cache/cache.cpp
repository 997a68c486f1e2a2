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
#include <vector>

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
  explicit PageCache(CacheLimits limits) : policy_(limits) {}

  std::optional<interfaces::CacheValue> Get(std::string_view key) const override {
    std::shared_lock guard(lock_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    // A hit never waits: when another hit is recording its use at this
    // moment, this one goes unrecorded (a page in demand is recorded soon).
    if (std::unique_lock order(orderLock_, std::try_to_lock); order) policy_.Touch(key);
    return it->second;
  }

  void Set(std::string_view key, interfaces::CacheValue value, std::size_t bytes) override {
    store(key, std::move(value), bytes, std::nullopt);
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
      policy_.Clear();
    }
    Flights running;
    {
      std::lock_guard guard(flightsLock_);
      flights_.swap(running);
    }
    // The old entries are freed here, outside the locks.
  }

 private:
  // What an entry costs besides its value's bytes: its key (kept twice, in
  // the map and in the policy) and the nodes that hold it.
  static constexpr std::size_t kEntryOverhead = 192;
  static std::size_t cost(std::string_view key, std::size_t bytes) { return bytes + 2 * key.size() + kEntryOverhead; }

  base::Result<interfaces::CacheValue> runFlight(std::string_view key, Flight& flight, std::uint64_t generation,
                                                 const Builder& build) {
    base::Result<interfaces::CacheItem> built = build();
    base::Result<interfaces::CacheValue> value =
        built ? base::Result<interfaces::CacheValue>(built->value) : base::fail(built.error());
    if (built && built->keep) store(key, built->value, built->bytes, generation);
    flight.finish(value);
    std::lock_guard guard(flightsLock_);
    auto it = flights_.find(key);
    if (it != flights_.end() && it->second.get() == &flight) flights_.erase(it);
    return value;
  }

  // Stores `value` unless a FlushAll came after the build of it began (when
  // `generation` is given), then drops the least recently used entries that
  // no longer fit. What leaves the map is freed after the lock is let go.
  void store(std::string_view key, interfaces::CacheValue value, std::size_t bytes,
             std::optional<std::uint64_t> generation) {
    std::string ownedKey(key);  // built before the lock: writers hold it as briefly as possible
    const std::size_t entryCost = cost(key, bytes);
    std::vector<interfaces::CacheValue> dropped;
    std::unique_lock guard(lock_);
    if (generation && generation_.load(std::memory_order_acquire) != *generation) return;
    if (!policy_.Fits(entryCost)) {
      if (auto it = data_.find(key); it != data_.end()) {
        dropped.push_back(std::move(it->second));
        data_.erase(it);
      }
      policy_.Forget(key);
      guard.unlock();
      return;
    }
    auto [it, inserted] = data_.try_emplace(std::move(ownedKey));
    dropped.push_back(std::exchange(it->second, std::move(value)));
    for (const std::string& evicted : policy_.Admit(key, entryCost)) {
      auto old = data_.find(evicted);
      dropped.push_back(std::move(old->second));
      data_.erase(old);
    }
    guard.unlock();
  }

  mutable WriterPreferringLock lock_;
  Map data_;
  // Read and changed under lock_ held alone, or under lock_ shared together
  // with orderLock_ (the hits that record their use).
  mutable LruPolicy policy_;
  mutable std::mutex orderLock_;
  // Raised by every FlushAll, under the exclusive lock.
  std::atomic<std::uint64_t> generation_{0};
  std::mutex flightsLock_;
  Flights flights_;
};

}  // namespace

CacheLimits ReadLimits(const env::Settings& env) {
  return CacheLimits{.entries = env.PageCacheEntries, .bytes = env.PageCacheMB << 20};
}

std::unique_ptr<interfaces::ICache> Init(CacheLimits limits) { return std::make_unique<PageCache>(limits); }

}  // namespace cache
