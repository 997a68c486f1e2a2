#pragma once
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace interfaces {

// A stored value is shared by reference between every request that finds it
// and is never changed after Set. Copying a CacheValue copies a pointer only.
using CacheValue = std::shared_ptr<const std::any>;

// The in-memory page cache. All operations are safe from any thread.
class ICache {
 public:
  using Builder = std::function<base::Result<CacheValue>()>;

  virtual ~ICache() = default;
  // The stored value, or nothing when the key is absent. Allocates nothing.
  virtual std::optional<CacheValue> Get(std::string_view key) const = 0;
  virtual void Set(std::string_view key, CacheValue value) = 0;
  // The stored value; on a miss the one made by `build`, which is stored.
  // Concurrent misses of one key run `build` once: the others wait for its
  // result and share it, value or error. A value whose build began before a
  // FlushAll is handed to its callers but not stored (it may hold what the
  // flush was meant to drop), and requests after the flush do not wait for it.
  virtual base::Result<CacheValue> GetOrBuild(std::string_view key, const Builder& build) = 0;
  // Drops every entry, and with them every page kept with its data and every
  // compressed copy of it; values already handed out stay valid.
  virtual void FlushAll() = 0;
};

}  // namespace interfaces
