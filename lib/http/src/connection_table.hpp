#pragma once
// Every connection the server serves, with what it is waiting for and until
// when. One periodic sweep ends the waits that ran out, a stop closes the
// connections waiting for a request, and the acceptor counts them against
// the cap. Keeping the deadlines here, as plain numbers that each connection
// updates, costs a request no timer of its own.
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
#include <mutex>

#include "client_limits.hpp"

namespace http::detail {

class ConnectionTable {
 public:
  // One connection's entry; lives as long as the connection's coroutine.
  class Entry {
   public:
    explicit Entry(int descriptor) : descriptor_(descriptor) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The connection now waits for `wait` until `deadline`.
    void waitFor(Wait wait, Clock::time_point deadline);
    Clock::time_point deadline() const { return Clock::time_point(Clock::duration(deadline_.load())); }
    // Whether the sweep ended the wait because its deadline passed.
    bool timedOut() const { return timedOut_.load(); }

   private:
    friend class ConnectionTable;
    const int descriptor_;
    std::atomic<Clock::rep> deadline_{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<Wait> wait_{Wait::request};
    std::atomic<bool> timedOut_{false};
    bool closing_ = false;  // under the table's lock
    Entry* previous_ = nullptr;
    Entry* next_ = nullptr;
  };

  void add(Entry& entry);
  // Before the connection's socket is closed.
  void remove(Entry& entry);
  std::size_t size() const { return size_.load(std::memory_order_relaxed); }

  // Ends the waits whose deadline is before `now`.
  void expire(Clock::time_point now);
  // Closes the connections waiting for a request to begin.
  void closeWaitingForRequest();
  // Closes up to `count` of the connections waiting for a request to begin,
  // those whose wait ends first; returns how many. Each is closed only once.
  std::size_t closeLongestWaiting(std::size_t count);
  // Cuts every connection, both directions.
  void cutAll();

 private:
  mutable std::mutex mutex_;
  Entry* first_ = nullptr;
  std::atomic<std::size_t> size_{0};
};

}  // namespace http::detail
