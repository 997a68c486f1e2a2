#pragma once
// Which entries a bounded cache keeps: the most recently used ones, as many
// as fit a bound on their number and one on the bytes they hold together.
// The policy knows keys and sizes only; the cache that asks it holds the
// values and drops the ones it names.
//
// Pure and single-threaded: the caller serialises every call. Touch, the
// call of every hit, allocates nothing.

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cache {

// Bounds of a cache; 0 means no bound of that kind.
struct CacheLimits {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

class LruPolicy {
 public:
  explicit LruPolicy(CacheLimits limits);

  // Whether an entry of `bytes` can be kept at all: one larger than the
  // whole byte bound cannot (Admit would have to drop it at once).
  bool Fits(std::size_t bytes) const noexcept;

  // Records `key`, holding `bytes`, as the most recently used (a key already
  // known takes the new size) and returns the keys that must go so that the
  // rest fits the bounds, least recently used first; `key` is never among
  // them. The caller checks Fits first.
  std::vector<std::string> Admit(std::string_view key, std::size_t bytes);

  // Marks `key` as the most recently used; an unknown key is ignored.
  void Touch(std::string_view key);

  void Forget(std::string_view key);
  void Clear();

  std::size_t Entries() const noexcept { return index_.size(); }
  std::size_t Bytes() const noexcept { return bytes_; }

 private:
  struct Node {
    std::string key;
    std::size_t bytes = 0;
  };
  using Order = std::list<Node>;  // most recently used first
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };

  bool overBound() const noexcept;

  CacheLimits limits_;
  Order order_;
  // Views of the keys in order_'s nodes, which never move.
  std::unordered_map<std::string_view, Order::iterator, KeyHash, std::equal_to<>> index_;
  std::size_t bytes_ = 0;
};

}  // namespace cache
