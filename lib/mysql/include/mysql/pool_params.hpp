#pragma once
// The settings of a Pool. The defaults are what a long-lived web process
// wants from a small database: a bounded number of connections, so a hung
// server cannot collect one blocked caller per request, two kept warm for
// reuse, none retired for age alone.

#include <chrono>
#include <cstddef>
#include <vector>

#include "mysql/connect_params.hpp"

namespace mysql {

struct PoolParams {
  ConnectParams connect;
  // More servers of the same replicated database. A connection that cannot
  // be made to the server in use is tried on the next one in the order
  // connect.host:port, then these, wrapping round; the pool then stays with
  // the one that answered, so that all its connections (and so every read
  // after a write) go to one server until it fails.
  std::vector<Endpoint> failover;
  // With failover servers: how long after the pool last tried
  // connect.host:port (when it left it, or found it still down) it tries it
  // first again; it then goes back to it if it answers, retiring the
  // connections to the others as they come back, so that every process of
  // the site shares that server when it can. Zero: stay where it is.
  std::chrono::steady_clock::duration returnAfter{};
  // Most connections open at once, in use, idle or connecting; 0 means no
  // limit. When the limit is reached, callers wait for a connection to come
  // back, at most `max_wait`.
  std::size_t maxOpen = 64;
  // Connections of max_open that only callers in the owner lane (the site's
  // owner, the server's own upkeep) may hold: visitors and searches together
  // never hold more than max_open - owner_reserve at once, so a flood of
  // them leaves the owner a connection. Owner callers may hold any. 0: no
  // reserve; otherwise below max_open (Pool::open refuses others).
  std::size_t ownerReserve = 0;
  // Most connections callers in the search lane hold at once, within the
  // visitors' part; 0 means no share of their own. Searches are the
  // costliest reads: a flood of them then leaves connections for articles.
  std::size_t searchShare = 0;
  // Longest a caller waits for a free connection once `max_open` are open
  // or its lane's part is held; then the call fails. Zero means no limit.
  std::chrono::steady_clock::duration maxWait{std::chrono::seconds(5)};
  // Most callers of one lane waiting at once; a caller beyond them fails at once instead
  // of holding its thread through a wait that the ones ahead of it will take
  // (a hung server turns every request into a waiter). 0 means no limit.
  std::size_t maxWaiting = 128;
  // Most idle connections kept for reuse; extra ones are closed on return.
  std::size_t maxIdle = 2;
  // Oldest a connection may get before it is closed instead of reused; zero means no limit.
  std::chrono::steady_clock::duration maxLifetime{};
  // Longest a connection may sit idle before it is closed instead of reused; zero means no limit.
  std::chrono::steady_clock::duration maxIdleTime{};
};

}  // namespace mysql
