#include "connection_table.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace http::detail {

void ConnectionTable::Entry::waitFor(Wait wait, Clock::time_point deadline) {
  wait_.store(wait, std::memory_order_relaxed);
  deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
}

void ConnectionTable::add(Entry& entry) {
  std::lock_guard lock(mutex_);
  entry.next_ = first_;
  if (first_) first_->previous_ = &entry;
  first_ = &entry;
  size_.fetch_add(1, std::memory_order_relaxed);
}

void ConnectionTable::remove(Entry& entry) {
  std::lock_guard lock(mutex_);
  if (entry.previous_) {
    entry.previous_->next_ = entry.next_;
  } else {
    first_ = entry.next_;
  }
  if (entry.next_) entry.next_->previous_ = entry.previous_;
  entry.previous_ = entry.next_ = nullptr;
  size_.fetch_sub(1, std::memory_order_relaxed);
}

void ConnectionTable::expire(Clock::time_point now) {
  const Clock::rep limit = now.time_since_epoch().count();
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) {
    if (entry->deadline_.load(std::memory_order_relaxed) > limit || entry->timedOut_.load()) continue;
    entry->timedOut_.store(true);
    // Reading ends; an answer (408 to a late header) can still be written.
    ::shutdown(entry->descriptor_, SHUT_RD);
  }
}

void ConnectionTable::closeWaitingForRequest() {
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) {
    if (entry->wait_.load(std::memory_order_relaxed) == Wait::request) ::shutdown(entry->descriptor_, SHUT_RD);
  }
}

std::size_t ConnectionTable::closeLongestWaiting(std::size_t count) {
  std::lock_guard lock(mutex_);
  std::vector<Entry*> waiting;
  for (Entry* entry = first_; entry; entry = entry->next_) {
    if (!entry->closing_ && entry->wait_.load(std::memory_order_relaxed) == Wait::request) waiting.push_back(entry);
  }
  const std::size_t closing = std::min(count, waiting.size());
  std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(closing), waiting.end(),
                    [](const Entry* a, const Entry* b) {
                      return a->deadline_.load(std::memory_order_relaxed) <
                             b->deadline_.load(std::memory_order_relaxed);
                    });
  for (std::size_t i = 0; i < closing; ++i) {
    waiting[i]->closing_ = true;
    ::shutdown(waiting[i]->descriptor_, SHUT_RD);
  }
  return closing;
}

void ConnectionTable::cutAll() {
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) ::shutdown(entry->descriptor_, SHUT_RDWR);
}

}  // namespace http::detail
