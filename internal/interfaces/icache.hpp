#pragma once
#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace interfaces {

// A stored value is shared by reference between every request that finds it
// and is never changed after Set. Copying a CacheValue copies a pointer only.
using CacheValue = std::shared_ptr<const std::any>;

// What a build hands to the cache: the value, the memory it holds (counted
// against the cache's bound on bytes), and whether it is to be stored at all.
// A value that is not kept still goes to every request that waited for it.
struct CacheItem {
  CacheValue value;
  std::size_t bytes = 0;
  bool keep = true;
};

// The in-memory page cache. All operations are safe from any thread. It is
// bounded: once a new entry would pass the bound on entries or on bytes, the
// least recently used entries leave it (a value already handed out stays
// valid for as long as its holder keeps it).
class ICache {
 public:
  using Builder = std::function<base::Result<CacheItem>()>;

  virtual ~ICache() = default;
  // The stored value, or nothing when the key is absent. Allocates nothing.
  // A hit counts as a use of the entry.
  virtual std::optional<CacheValue> Get(std::string_view key) const = 0;
  // Stores `value`, which holds `bytes`; a value larger than the whole bound
  // is not stored (and the key's earlier value is dropped).
  virtual void Set(std::string_view key, CacheValue value, std::size_t bytes) = 0;
  // The stored value; on a miss the one made by `build`, which is stored
  // unless it says otherwise. Concurrent misses of one key run `build` once:
  // the others wait for its result and share it, value or error. A value
  // whose build began before a FlushAll is handed to its callers but not
  // stored (it may hold what the flush was meant to drop), and requests after
  // the flush do not wait for it.
  virtual base::Result<CacheValue> GetOrBuild(std::string_view key, const Builder& build) = 0;
  // Drops every entry, and with them every page kept with its data and every
  // compressed copy of it; values already handed out stay valid.
  virtual void FlushAll() = 0;
};

}  // namespace interfaces
