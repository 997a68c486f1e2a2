/*
 * Pure decisions for the pool, which gathers the facts and carries out the answers. One picks how
 * a caller gets a connection, one checks an idle connection before reuse, and one settles what
 * becomes of a returned one. Nothing here reads a clock or keeps state.
 */
#include "mysql/connection_policy.hpp"

namespace mysql {
namespace {

// A limit of zero or less means no limit; a value equal to the limit already counts as over.
bool over(std::chrono::steady_clock::duration value, std::chrono::steady_clock::duration limit) {
  return limit > std::chrono::steady_clock::duration::zero() && value >= limit;
}

// Whether the caller's lane may hold one more connection.
bool roomInLane(const PoolParams& params, const ClaimFacts& facts) {
  if (facts.lane == base::Lane::owner || params.maxOpen == 0) return true;
  // With maxOpen 10 and ownerReserve 3, visitors and searches together may hold 7. A reserve of
  // maxOpen or more leaves them 0 instead of a negative share.
  const std::size_t visitorsPart = params.maxOpen > params.ownerReserve ? params.maxOpen - params.ownerReserve : 0;
  if (facts.heldByVisitors >= visitorsPart) return false;
  if (facts.lane != base::Lane::search || params.searchShare == 0) return true;
  return facts.heldBySearches < params.searchShare;
}

}  // namespace

AcquireDecision decideAcquire(const PoolParams& params, const IdleFacts& facts) {
  if (facts.peerClosed || facts.elsewhere) return AcquireDecision::discard;
  if (over(facts.age, params.maxLifetime)) return AcquireDecision::discard;
  if (over(facts.idleFor, params.maxIdleTime)) return AcquireDecision::discard;
  return AcquireDecision::reuse;
}

ClaimDecision decideClaim(const PoolParams& params, const ClaimFacts& facts) {
  if (roomInLane(params, facts)) {
    // Asked only after the lane has room, so a full lane waits even while connections lie idle.
    if (facts.idle > 0) return ClaimDecision::takeIdle;
    if (params.maxOpen == 0 || facts.open < params.maxOpen) return ClaimDecision::openNew;
  }
  if (over(facts.waited, params.maxWait)) return ClaimDecision::giveUp;
  // A caller already queued is not turned away for crowding; only maxWait ends its wait here.
  if (!facts.queued && params.maxWaiting > 0 && facts.waiting >= params.maxWaiting) return ClaimDecision::giveUp;
  return ClaimDecision::wait;
}

ReturnDecision decideReturn(const PoolParams& params, const ReturnFacts& facts) {
  if (facts.broken || facts.elsewhere) return ReturnDecision::close;
  if (over(facts.age, params.maxLifetime)) return ReturnDecision::close;
  if (facts.idleCount >= params.maxIdle) return ReturnDecision::close;
  return ReturnDecision::keepIdle;
}

}  // namespace mysql
