/*
 * Pairs a list in order of use with an index into it, so an entry is found and moved to the front
 * without a walk; bytes_ follows the listed sizes.
 */
#include "services/cache/lru_policy.hpp"

#include <utility>

namespace cache {

LruPolicy::LruPolicy(CacheLimits limits) : limits_(limits) {}

bool LruPolicy::Fits(std::size_t bytes) const noexcept { return limits_.bytes == 0 || bytes <= limits_.bytes; }

bool LruPolicy::overBound() const noexcept {
  return (limits_.entries != 0 && index_.size() > limits_.entries) || (limits_.bytes != 0 && bytes_ > limits_.bytes);
}

std::vector<std::string> LruPolicy::Admit(std::string_view key, std::size_t bytes) {
  if (auto known = index_.find(key); known != index_.end()) {
    // The old size leaves here and the new one joins below: a total of 100 with 30 resized to 50
    // becomes 120.
    bytes_ -= known->second->bytes;
    known->second->bytes = bytes;
    order_.splice(order_.begin(), order_, known->second);
  } else {
    order_.push_front(Node{std::string(key), bytes});
    index_.emplace(order_.front().key, order_.begin());
  }
  bytes_ += bytes;

  std::vector<std::string> dropped;
  // The newest entry is at the front and fits alone: the loop stops before it.
  while (overBound() && order_.size() > 1) {
    Node& oldest = order_.back();
    // The index key views this string, so it goes before the string is moved out.
    index_.erase(oldest.key);
    bytes_ -= oldest.bytes;
    dropped.push_back(std::move(oldest.key));
    order_.pop_back();
  }
  return dropped;
}

void LruPolicy::Touch(std::string_view key) {
  auto known = index_.find(key);
  if (known == index_.end()) return;
  order_.splice(order_.begin(), order_, known->second);
}

void LruPolicy::Forget(std::string_view key) {
  auto known = index_.find(key);
  if (known == index_.end()) return;
  const Order::iterator node = known->second;
  bytes_ -= node->bytes;
  // The index entry goes first, while the key it views still exists.
  index_.erase(known);
  order_.erase(node);
}

void LruPolicy::Clear() {
  index_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace cache
