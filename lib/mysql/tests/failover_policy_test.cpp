/*
 * Checks which server new connections try first and in what order the rest follow, and when a
 * server counts as able to serve. Server positions and elapsed times are passed in, so nothing
 * connects or waits.
 */
#include "mysql/failover_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Order = std::vector<std::size_t>;

TEST(FailoverPolicy, ConnectionsGoBackToTheFirstServerOnlyOnceItIsDueForATry) {
  struct Case {
    const char* name;
    std::size_t servers;
    std::chrono::steady_clock::duration returnAfter;
    std::size_t inUse;
    std::chrono::steady_clock::duration sinceFirstTried;
    std::size_t preferred;
    Order order;
  };
  // The 30 s interval is inclusive: at 29 s connections stay on server 2 and the order wraps to 2,
  // 0, 1; at 30 s server 0 is tried first, then 2, then 1. An interval of zero disables the
  // return, however much time has passed.
  const Case cases[] = {
      {"one server", 1, 30s, 0, 1h, 0, {0}},
      {"on the first: in order", 3, 30s, 0, 1h, 0, {0, 1, 2}},
      {"elsewhere, first tried lately: stays, wrapping round", 3, 30s, 2, 29s, 2, {2, 0, 1}},
      {"elsewhere, first due: tries it first, then stays", 3, 30s, 2, 30s, 0, {0, 2, 1}},
      {"on the second, first due", 3, 30s, 1, 1h, 0, {0, 1, 2}},
      {"no return interval: stays for ever", 3, 0s, 2, 1h, 2, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    const mysql::FailoverPolicy policy(c.servers, c.returnAfter);
    EXPECT_EQ(policy.preferred(c.inUse, c.sinceFirstTried), c.preferred) << c.name;
    EXPECT_EQ(policy.connectOrder(c.inUse, c.sinceFirstTried), c.order) << c.name;
  }
}

// The first argument says whether the server belongs to a cluster, the second what it reports
// about being ready. A missing report is accepted outside a cluster and refused inside one.
TEST(FailoverPolicy, OnlyAClusterNodeThatIsReadyServes) {
  EXPECT_TRUE(mysql::FailoverPolicy::serves(false, std::nullopt)) << "a server outside a cluster";
  EXPECT_TRUE(mysql::FailoverPolicy::serves(true, "ON"));
  EXPECT_FALSE(mysql::FailoverPolicy::serves(true, "OFF")) << "outside the primary component";
  EXPECT_FALSE(mysql::FailoverPolicy::serves(true, std::nullopt)) << "a node that does not say";
}

}  // namespace
