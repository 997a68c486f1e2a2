#include "connection_table.hpp"

#include <sys/socket.h>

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

void ConnectionTable::cutAll() {
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) ::shutdown(entry->descriptor_, SHUT_RDWR);
}

}  // namespace http::detail
