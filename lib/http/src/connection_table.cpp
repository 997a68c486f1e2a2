/*
 * Keeps connections in a linked list threaded through the entries, with a count per address beside
 * it, both guarded by one mutex. add() and moveTo() go through admit(), which at an address's
 * limit closes slow senders by way of closeSlowestOf(), as closeSlowest() does for the whole
 * table. Closing shuts down reading and gives up the count at once, but the entry stays linked
 * until remove() takes it out.
 */
#include "connection_table.hpp"

#include <sys/socket.h>

#include <algorithm>

#include "eviction_policy.hpp"

namespace http::detail {
namespace {

// Room made for one newcomer at an address's share is made for a few at
// once, so that a burst from one address does not look through the table for
// every connection: up to this many, and no more than a 64th of the share.
constexpr std::size_t kMostClosedForAnAddress = 32;

}  // namespace

// Takes no lock: both fields are atomics, which the sweeps read while they hold the table's lock.
void ConnectionTable::Entry::waitFor(Wait wait, Clock::time_point deadline) {
  wait_.store(wait, std::memory_order_relaxed);
  deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
}

bool ConnectionTable::add(Entry& entry, std::string_view address, std::size_t addressLimit) {
  std::lock_guard lock(mutex_);
  // Runs before the entry is linked, so the newcomer cannot be picked to make room for itself, and
  // a refusal leaves the table unchanged.
  if (!admit(address, addressLimit, Clock::now())) return false;
  count(entry, address);
  entry.next_ = first_;
  if (first_) first_->previous_ = &entry;
  first_ = &entry;
  size_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool ConnectionTable::moveTo(Entry& entry, std::string_view address, std::size_t addressLimit) {
  std::lock_guard lock(mutex_);
  // A closing entry has already given up its count. Counting it again would leave the address
  // charged for good, because remove() skips closing entries.
  if (entry.closing_ || entry.address_ == address) return true;
  if (!admit(address, addressLimit, Clock::now())) return false;
  uncount(entry);
  count(entry, address);
  return true;
}

void ConnectionTable::remove(Entry& entry) {
  std::lock_guard lock(mutex_);
  if (!entry.closing_) uncount(entry);
  if (entry.previous_) {
    entry.previous_->next_ = entry.next_;
  } else {
    first_ = entry.next_;
  }
  if (entry.next_) entry.next_->previous_ = entry.previous_;
  entry.previous_ = entry.next_ = nullptr;
  size_.fetch_sub(1, std::memory_order_relaxed);
}

bool ConnectionTable::admit(std::string_view address, std::size_t addressLimit, Clock::time_point now) {
  if (address.empty()) return true;
  const auto held = holders_.find(std::string(address));
  if (held == holders_.end() || held->second < addressLimit) return true;
  std::vector<Entry*> same;
  for (Entry* entry = first_; entry; entry = entry->next_) {
    if (!entry->closing_ && entry->address_ == address) same.push_back(entry);
  }
  // A limit of 640 closes up to 10 at once, a limit of 8 still closes 1, and 4096 is held to 32.
  // One success is enough to admit the newcomer.
  const std::size_t batch = std::clamp<std::size_t>(addressLimit / 64, 1, kMostClosedForAnAddress);
  return closeSlowestOf(same, batch, now) > 0;
}

std::size_t ConnectionTable::closeSlowestOf(const std::vector<Entry*>& candidates, std::size_t count,
                                            Clock::time_point now) {
  std::vector<SenderState> senders;
  senders.reserve(candidates.size());
  for (const Entry* entry : candidates) {
    senders.push_back({entry->wait_.load(std::memory_order_relaxed), entry->since_,
                       entry->received_.load(std::memory_order_relaxed)});
  }
  // The picks are indices into `senders`, which was filled in the order of `candidates`, so the
  // same index finds the entry.
  const std::vector<std::size_t> picked = slowestSenders(senders, count, now);
  for (const std::size_t i : picked) close(*candidates[i]);
  return picked.size();
}

// Callers pass only entries not yet closing, so each count is given up once.
void ConnectionTable::close(Entry& entry) {
  entry.closing_ = true;
  uncount(entry);
  ::shutdown(entry.descriptor_, SHUT_RD);
}

void ConnectionTable::count(Entry& entry, std::string_view address) {
  entry.address_.assign(address);
  if (!address.empty()) ++holders_[entry.address_];
}

void ConnectionTable::uncount(Entry& entry) {
  if (entry.address_.empty()) return;
  const auto held = holders_.find(entry.address_);
  // Dropping an address at zero keeps the map from growing with every address ever seen.
  if (held != holders_.end() && --held->second == 0) holders_.erase(held);
}

void ConnectionTable::expire(Clock::time_point now) {
  const Clock::rep limit = now.time_since_epoch().count();
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) {
    // A deadline equal to `now` has passed. Entries already timed out are skipped, so the sweep
    // shuts each one down only once.
    if (entry->deadline_.load(std::memory_order_relaxed) > limit || entry->timedOut_.load()) continue;
    // Set before the shutdown, so that a reader woken by the end of the stream finds the reason
    // already recorded.
    entry->timedOut_.store(true);
    // Reading ends; an answer (408 to a late header) can still be written.
    ::shutdown(entry->descriptor_, SHUT_RD);
  }
}

void ConnectionTable::closeWaitingForRequest() {
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) {
    // Entries in any other wait are left alone, so a request that has begun can go on.
    if (entry->wait_.load(std::memory_order_relaxed) == Wait::request) ::shutdown(entry->descriptor_, SHUT_RD);
  }
}

std::size_t ConnectionTable::closeSlowest(std::size_t count, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<Entry*> open;
  open.reserve(size_.load(std::memory_order_relaxed));
  for (Entry* entry = first_; entry; entry = entry->next_) {
    // Closing entries are still linked but already on their way out; picking them again would
    // report room that is not new.
    if (!entry->closing_) open.push_back(entry);
  }
  return closeSlowestOf(open, count, now);
}

void ConnectionTable::cutAll() {
  std::lock_guard lock(mutex_);
  for (Entry* entry = first_; entry; entry = entry->next_) ::shutdown(entry->descriptor_, SHUT_RDWR);
}

}  // namespace http::detail
