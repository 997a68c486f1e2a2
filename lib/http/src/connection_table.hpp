#pragma once
// Every connection the server serves, with what it is waiting for and until
// when, what its client has sent and from which address. One periodic sweep
// ends the waits that ran out, a stop closes the connections waiting for a
// request, and at the cap (or at an address's share of it) the slowest
// senders are closed to make room (eviction_policy.hpp decides whom). Keeping the deadlines here, as plain numbers that
// each connection updates, costs a request no timer of its own.
//
// Ending a wait shuts the socket down for reading (or for both directions
// when it is cut): a read in progress then sees the end of the stream and the
// connection's coroutine, which alone owns the socket, looks at why. A
// connection leaves the table before its socket is closed, and the table
// touches sockets only under its lock, so a descriptor number reused by a
// newer connection is never shut down by mistake.
//
// Thread safety: every operation may be called from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client_limits.hpp"

namespace http::detail {

class ConnectionTable {
 public:
  // One connection's entry; lives as long as the connection's coroutine.
  class Entry {
   public:
    Entry(int descriptor, Clock::time_point since) : descriptor_(descriptor), since_(since) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The connection now waits for `wait` until `deadline`.
    void waitFor(Wait wait, Clock::time_point deadline);
    // Its client sent `bytes` more.
    void received(std::size_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }
    Clock::time_point deadline() const { return Clock::time_point(Clock::duration(deadline_.load())); }
    // Whether the sweep ended the wait because its deadline passed.
    bool timedOut() const { return timedOut_.load(); }

   private:
    friend class ConnectionTable;
    const int descriptor_;
    const Clock::time_point since_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<Clock::rep> deadline_{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<Wait> wait_{Wait::request};
    std::atomic<bool> timedOut_{false};
    // Under the table's lock: the address it counts against ("" for none),
    // and whether it was closed to make room (it then counts no more).
    std::string address_;
    bool closing_ = false;
    Entry* previous_ = nullptr;
    Entry* next_ = nullptr;
  };

  // Adds a connection whose client is at `address` ("" when not known yet:
  // it counts against no address). When the address already holds
  // `addressLimit` connections, its slowest senders are closed to make room;
  // false when none could be, and the entry is not added.
  bool add(Entry& entry, std::string_view address, std::size_t addressLimit);
  // The entry's client is now known to be at `address`: the same rule. On
  // false the entry stays counted where it was.
  bool moveTo(Entry& entry, std::string_view address, std::size_t addressLimit);
  // Before the connection's socket is closed.
  void remove(Entry& entry);
  std::size_t size() const { return size_.load(std::memory_order_relaxed); }

  // Ends the waits whose deadline is before `now`.
  void expire(Clock::time_point now);
  // Closes the connections waiting for a request to begin.
  void closeWaitingForRequest();
  // Closes up to `count` connections, the slowest senders first, and
  // returns how many. Each is closed only once; none being answered is.
  std::size_t closeSlowest(std::size_t count, Clock::time_point now);
  // Cuts every connection, both directions.
  void cutAll();

 private:
  // Under the lock: makes room for one more connection at `address`.
  bool admit(std::string_view address, std::size_t addressLimit, Clock::time_point now);
  // Under the lock: closes the slowest `count` of `candidates`.
  std::size_t closeSlowestOf(const std::vector<Entry*>& candidates, std::size_t count, Clock::time_point now);
  // Under the lock.
  void close(Entry& entry);
  void count(Entry& entry, std::string_view address);
  void uncount(Entry& entry);

  mutable std::mutex mutex_;
  Entry* first_ = nullptr;
  // Connections not being closed, per address they count against.
  std::unordered_map<std::string, std::size_t> holders_;
  std::atomic<std::size_t> size_{0};
};

}  // namespace http::detail
