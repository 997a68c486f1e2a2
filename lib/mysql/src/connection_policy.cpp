#include "mysql/connection_policy.hpp"

namespace mysql {
namespace {

bool over(std::chrono::steady_clock::duration value, std::chrono::steady_clock::duration limit) {
  return limit > std::chrono::steady_clock::duration::zero() && value >= limit;
}

}  // namespace

std::vector<std::size_t> connectOrder(std::size_t inUse, std::size_t servers) {
  std::vector<std::size_t> order;
  order.reserve(servers);
  for (std::size_t step = 0; step < servers; ++step) order.push_back((inUse + step) % servers);
  return order;
}

AcquireDecision decideAcquire(const PoolParams& params, const IdleFacts& facts) {
  if (facts.peerClosed) return AcquireDecision::discard;
  if (over(facts.age, params.maxLifetime)) return AcquireDecision::discard;
  if (over(facts.idleFor, params.maxIdleTime)) return AcquireDecision::discard;
  return AcquireDecision::reuse;
}

OpenDecision decideOpen(const PoolParams& params, const OpenFacts& facts) {
  if (params.maxOpen == 0 || facts.open < params.maxOpen) return OpenDecision::openNew;
  if (over(facts.waited, params.maxWait)) return OpenDecision::giveUp;
  if (!facts.queued && params.maxWaiting > 0 && facts.waiting >= params.maxWaiting) return OpenDecision::giveUp;
  return OpenDecision::wait;
}

ReturnDecision decideReturn(const PoolParams& params, const ReturnFacts& facts) {
  if (facts.broken) return ReturnDecision::close;
  if (over(facts.age, params.maxLifetime)) return ReturnDecision::close;
  if (facts.idleCount >= params.maxIdle) return ReturnDecision::close;
  return ReturnDecision::keepIdle;
}

}  // namespace mysql
