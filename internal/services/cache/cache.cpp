#include "services/cache/cache.hpp"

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

class cache final : public interfaces::ICache {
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

  void FlushAll() override {
    Map dropped;
    {
      std::unique_lock guard(lock_);
      data_.swap(dropped);
    }
    // The old entries are freed here, outside the lock.
  }

 private:
  mutable WriterPreferringLock lock_;
  Map data_;
};

}  // namespace

std::unique_ptr<interfaces::ICache> Init() { return std::make_unique<cache>(); }

}  // namespace cache
