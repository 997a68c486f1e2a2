#pragma once
#include <any>
#include <memory>
#include <optional>
#include <string_view>

namespace interfaces {

// A stored value is shared by reference between every request that finds it
// and is never changed after Set. Copying a CacheValue copies a pointer only.
using CacheValue = std::shared_ptr<const std::any>;

// The in-memory page cache. All operations are safe from any thread.
class ICache {
 public:
  virtual ~ICache() = default;
  // The stored value, or nothing when the key is absent. Allocates nothing.
  virtual std::optional<CacheValue> Get(std::string_view key) const = 0;
  virtual void Set(std::string_view key, CacheValue value) = 0;
  // Drops every entry; values already handed out stay valid.
  virtual void FlushAll() = 0;
};

}  // namespace interfaces
