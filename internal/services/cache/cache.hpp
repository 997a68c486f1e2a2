#pragma once
// The in-memory page cache: a map behind one reader-writer lock, bounded by
// the number of entries and the bytes they hold (the page, its data and its
// kept rendering, in memory or in a kept file): an entry that would pass a
// bound makes the least recently used ones leave (LruPolicy). No expiry;
// FlushAll empties it. `Value` is what one entry holds (for the blog, a page
// with its rendering, a document or a redirect: handler::CachedAnswer).
//
// Thread safety: every operation may be called from any thread at any time.
// Get runs alongside other Gets; Set and FlushAll run alone, and a waiting
// Set or FlushAll holds back Gets that arrive after it.
// Ownership: values are shared, never copied; a value handed out stays valid
// for as long as its holder keeps it, FlushAll or eviction notwithstanding:
// a page that leaves the cache while an answer still sends it gives back its
// memory and its kept file when that answer is done.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "services/cache/lru_policy.hpp"
#include "services/cache/writer_preferring_lock.hpp"
#include "services/env/settings.hpp"

namespace cache {

// The bounds of the settings (PAGE_CACHE_ENTRIES, PAGE_CACHE_MB).
CacheLimits ReadLimits(const env::Settings& env);

template <class Value>
class Cache {
 public:
  // A stored value is shared by reference between every request that finds
  // it and is never changed once stored. Copying one copies a pointer only.
  using Shared = std::shared_ptr<const Value>;

  // What a build hands to the cache: the value, the memory it holds (counted
  // against the bound on bytes), and whether it is to be stored at all. A
  // value that is not kept still goes to every request that waited for it.
  struct Item {
    Shared value;
    std::size_t bytes = 0;
    bool keep = true;
  };
  using Builder = std::function<base::Result<Item>()>;

  explicit Cache(CacheLimits limits) : policy_(limits) {}

  // The stored value, or nothing when the key is absent. Allocates nothing.
  // A hit counts as a use of the entry.
  std::optional<Shared> Get(std::string_view key) const {
    std::shared_lock guard(lock_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    // A hit never waits: when another hit is recording its use at this
    // moment, this one goes unrecorded (a page in demand is recorded soon).
    if (std::unique_lock order(orderLock_, std::try_to_lock); order) policy_.Touch(key);
    return it->second;
  }

  // Stores `value`, which holds `bytes`; a value larger than the whole bound
  // is not stored (and the key's earlier value is dropped).
  void Set(std::string_view key, Shared value, std::size_t bytes) { store(key, std::move(value), bytes, std::nullopt); }

  // The stored value; on a miss the one made by `build`, which is stored
  // unless it says otherwise. Concurrent misses of one key run `build` once:
  // the others wait for its result and share it, value or error. A value
  // whose build began before a FlushAll is handed to its callers but not
  // stored (it may hold what the flush was meant to drop), and requests after
  // the flush do not wait for it.
  base::Result<Shared> GetOrBuild(std::string_view key, const Builder& build) {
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

  // Drops every entry, and with them every page kept with its data and every
  // compressed copy of it; values already handed out stay valid.
  void FlushAll() {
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
  // Lets Get look a std::string_view up without building a std::string key.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  using Map = std::unordered_map<std::string, Shared, KeyHash, std::equal_to<>>;

  // One build of a missing key, which the other misses of that key wait for.
  struct Flight {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<base::Result<Shared>> result;

    void finish(base::Result<Shared> value) {
      {
        std::lock_guard guard(mutex);
        result = std::move(value);
      }
      finished.notify_all();
    }
    base::Result<Shared> wait() {
      std::unique_lock guard(mutex);
      finished.wait(guard, [this] { return result.has_value(); });
      return *result;
    }
  };
  using Flights = std::unordered_map<std::string, std::shared_ptr<Flight>, KeyHash, std::equal_to<>>;

  // What an entry costs besides its value's bytes: its key (kept twice, in
  // the map and in the policy) and the nodes that hold it.
  static constexpr std::size_t kEntryOverhead = 192;
  static std::size_t cost(std::string_view key, std::size_t bytes) { return bytes + 2 * key.size() + kEntryOverhead; }

  base::Result<Shared> runFlight(std::string_view key, Flight& flight, std::uint64_t generation, const Builder& build) {
    base::Result<Item> built = build();
    base::Result<Shared> value = built ? base::Result<Shared>(built->value) : base::fail(built.error());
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
  void store(std::string_view key, Shared value, std::size_t bytes, std::optional<std::uint64_t> generation) {
    std::string ownedKey(key);  // built before the lock: writers hold it as briefly as possible
    const std::size_t entryCost = cost(key, bytes);
    std::vector<Shared> dropped;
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

}  // namespace cache
