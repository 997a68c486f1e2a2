#include "mysql/connection_policy.hpp"

namespace mysql {
namespace {

bool over(std::chrono::steady_clock::duration value, std::chrono::steady_clock::duration limit) {
  return limit > std::chrono::steady_clock::duration::zero() && value >= limit;
}

}  // namespace

std::vector<std::size_t> connect_order(std::size_t in_use, std::size_t servers) {
  std::vector<std::size_t> order;
  order.reserve(servers);
  for (std::size_t step = 0; step < servers; ++step) order.push_back((in_use + step) % servers);
  return order;
}

AcquireDecision decide_acquire(const PoolParams& params, const IdleFacts& facts) {
  if (facts.peer_closed) return AcquireDecision::discard;
  if (over(facts.age, params.max_lifetime)) return AcquireDecision::discard;
  if (over(facts.idle_for, params.max_idle_time)) return AcquireDecision::discard;
  return AcquireDecision::reuse;
}

OpenDecision decide_open(const PoolParams& params, const OpenFacts& facts) {
  if (params.max_open == 0 || facts.open < params.max_open) return OpenDecision::open_new;
  if (over(facts.waited, params.max_wait)) return OpenDecision::give_up;
  if (!facts.queued && params.max_waiting > 0 && facts.waiting >= params.max_waiting) return OpenDecision::give_up;
  return OpenDecision::wait;
}

ReturnDecision decide_return(const PoolParams& params, const ReturnFacts& facts) {
  if (facts.broken) return ReturnDecision::close;
  if (over(facts.age, params.max_lifetime)) return ReturnDecision::close;
  if (facts.idle_count >= params.max_idle) return ReturnDecision::close;
  return ReturnDecision::keep_idle;
}

}  // namespace mysql
