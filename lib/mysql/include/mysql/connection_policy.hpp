#pragma once
// The life of a pooled connection as pure decisions: given what is known about
// a connection and the pool's settings, what happens to it next. No I/O, no
// clock: the pool measures and acts, these functions only decide.

#include <chrono>
#include <cstddef>
#include <vector>

#include "mysql/pool_params.hpp"

namespace mysql {

// What the pool knows about an idle connection it is about to hand out.
struct IdleFacts {
  std::chrono::steady_clock::duration age{};        // since it was opened
  std::chrono::steady_clock::duration idle_for{};   // since it was returned
  bool peer_closed = false;  // the socket shows the server hung up (or sent unasked data)
};

enum class AcquireDecision {
  reuse,    // hand it to the caller
  discard,  // close it and look for another
};

// What the pool knows about a connection a caller gives back.
struct ReturnFacts {
  std::chrono::steady_clock::duration age{};
  bool broken = false;         // a statement on it failed with a connection error
  std::size_t idle_count = 0;  // idle connections already kept
};

enum class ReturnDecision {
  keep_idle,  // keep it for the next caller
  close,      // close it now
};

// What the pool knows when a caller finds no idle connection to reuse.
struct OpenFacts {
  std::size_t open = 0;                            // in use, idle or connecting
  std::chrono::steady_clock::duration waited{};    // since the caller asked
  std::size_t waiting = 0;                         // other callers waiting now
  bool queued = false;                             // this caller waits already
};

enum class OpenDecision {
  open_new,  // count one more connection and connect it
  wait,      // wait for a connection to come back
  give_up,   // fail the call: none came back in time, or too many wait already
};

// The servers to try for a new connection, as indexes into connect.host:port
// (0) and then `failover` (1 and up): the one in use first, then the others
// in order, wrapping round. Every server once.
std::vector<std::size_t> connect_order(std::size_t in_use, std::size_t servers);

AcquireDecision decide_acquire(const PoolParams& params, const IdleFacts& facts);
OpenDecision decide_open(const PoolParams& params, const OpenFacts& facts);
ReturnDecision decide_return(const PoolParams& params, const ReturnFacts& facts);

}  // namespace mysql
