/*
 * Chooses which server the pool tries next, by index, where 0 is the preferred one. The pool stays
 * with the server in use until returnAfter has passed since server 0 last failed, then tries 0
 * first.
 */
#include "mysql/failover_policy.hpp"

#include <algorithm>

namespace mysql {

std::size_t FailoverPolicy::preferred(std::size_t inUse, std::chrono::steady_clock::duration sinceFirstTried) const {
  const bool returnDue = returnAfter_ > std::chrono::steady_clock::duration::zero() && sinceFirstTried >= returnAfter_;
  return inUse != 0 && returnDue ? 0 : inUse;
}

std::vector<std::size_t> FailoverPolicy::connectOrder(std::size_t inUse,
                                                      std::chrono::steady_clock::duration sinceFirstTried) const {
  std::vector<std::size_t> order;
  order.reserve(servers_);
  const std::size_t first = preferred(inUse, sinceFirstTried);
  if (first != inUse) order.push_back(first);
  for (std::size_t step = 0; step < servers_; ++step) {
    // With 3 servers and 1 in use the order is 1, 2, 0; once the return is due it is 0, 1, 2.
    const std::size_t server = (inUse + step) % servers_;
    if (std::find(order.begin(), order.end(), server) == order.end()) order.push_back(server);
  }
  return order;
}

bool FailoverPolicy::serves(bool clusterNode, std::optional<std::string_view> ready) {
  // An absent value never equals "ON", so a cluster node that reports none is refused.
  return !clusterNode || ready == "ON";
}

}  // namespace mysql
