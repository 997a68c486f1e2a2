#pragma once
// The life of a pooled connection as pure decisions: given what is known about
// a connection and the pool's settings, what happens to it next. No I/O, no
// clock: the pool measures and acts, these functions only decide.

#include <chrono>
#include <cstddef>
#include <vector>

#include "base/context.hpp"
#include "mysql/pool_params.hpp"

namespace mysql {

// What the pool knows about an idle connection it is about to hand out.
struct IdleFacts {
  std::chrono::steady_clock::duration age{};      // since it was opened
  std::chrono::steady_clock::duration idleFor{};  // since it was returned
  bool peerClosed = false;                        // the socket shows the server hung up (or sent unasked data)
  bool elsewhere = false;                         // on a server other than the one connections go to now
};

enum class AcquireDecision {
  reuse,    // hand it to the caller
  discard,  // close it and look for another
};

// What the pool knows about a connection a caller gives back.
struct ReturnFacts {
  std::chrono::steady_clock::duration age{};
  bool broken = false;        // a statement on it failed with a connection error
  std::size_t idleCount = 0;  // idle connections already kept
  bool elsewhere = false;     // on a server other than the one connections go to now
};

enum class ReturnDecision {
  keepIdle,  // keep it for the next caller
  close,     // close it now
};

// What the pool knows when a caller asks for a connection.
struct ClaimFacts {
  base::Lane lane = base::Lane::visitor;         // whom the caller serves
  std::size_t open = 0;                          // in use, idle or connecting
  std::size_t idle = 0;                          // idle ones the caller may take
  std::size_t heldByVisitors = 0;                // in use or connecting for the visitor and search lanes
  std::size_t heldBySearches = 0;                // of those, for the search lane
  std::chrono::steady_clock::duration waited{};  // since the caller asked
  std::size_t waiting = 0;                       // other callers of its lane waiting now
  bool queued = false;                           // this caller waits already
};

enum class ClaimDecision {
  takeIdle,  // hand it an idle connection (checked by decideAcquire)
  openNew,   // count one more connection and connect it
  wait,      // wait for a connection to come back
  giveUp,    // fail the call: none came back in time, or too many of its lane wait already
};

AcquireDecision decideAcquire(const PoolParams& params, const IdleFacts& facts);
// A visitor or search is refused the owner's reserve and a search the room
// beyond the search share, even with connections idle; an owner caller may
// take any connection.
ClaimDecision decideClaim(const PoolParams& params, const ClaimFacts& facts);
ReturnDecision decideReturn(const PoolParams& params, const ReturnFacts& facts);

}  // namespace mysql
