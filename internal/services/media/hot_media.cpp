/*
 * Pairs a list in order of use with an index by name; both change together under the lock, and
 * bytes_ stays the sum of the listed bodies' sizes.
 */
#include "services/media/hot_media.hpp"

namespace media {

HotMedia::HotMedia(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::shared_ptr<const HotFile> HotMedia::Get(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  // Splicing moves the node without invalidating its iterator, so the index needs no update.
  order_.splice(order_.begin(), order_, found->second);
  return *found->second;
}

void HotMedia::Put(std::shared_ptr<const HotFile> file) {
  const std::size_t size = file->body ? file->body->bytes().size() : 0;
  if (size > capacity_) return;
  std::lock_guard lock(mutex_);
  if (byName_.contains(file->name)) return;
  // With a cap of 100 and 60 (oldest) and 30 kept, adding 50 drops the 60 and ends at 80.
  while (bytes_ + size > capacity_ && !order_.empty()) {
    const auto& oldest = order_.back();
    bytes_ -= oldest->body ? oldest->body->bytes().size() : 0;
    // Goes before pop_back, which may free the name this key points into.
    byName_.erase(oldest->name);
    order_.pop_back();
  }
  order_.push_front(std::move(file));
  byName_.emplace(order_.front()->name, order_.begin());
  bytes_ += size;
}

std::size_t HotMedia::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace media
