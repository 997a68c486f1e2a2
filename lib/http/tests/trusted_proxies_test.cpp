// The client address behind trusted proxies: the last untrusted hop of
// X-Forwarded-For, and only when the peer is a trusted proxy.

#include "trusted_proxies.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(TrustedProxies, TheClientIsTheLastHopThatIsNoTrustedProxy) {
  const detail::TrustedProxies proxies({"10.0.0.1", " 10.0.0.2", "0:0::1", "not an address"});
  struct Case {
    const char* name;
    const char* peer;
    const char* forwardedFor;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"an untrusted peer's header is ignored", "198.51.100.9", "203.0.113.5", "198.51.100.9"},
      {"through one proxy", "10.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"what the client wrote itself is passed over", "10.0.0.1", "1.1.1.1, 203.0.113.5", "203.0.113.5"},
      {"through two proxies", "10.0.0.1", "1.1.1.1,203.0.113.5, 10.0.0.2", "203.0.113.5"},
      {"several headers, joined in order", "10.0.0.1", "1.1.1.1,203.0.113.5,10.0.0.2", "203.0.113.5"},
      {"IPv6 spellings are one", "::1", "2001:DB8:0:0::7", "2001:db8::7"},
      {"no header: the proxy itself", "10.0.0.1", "", "10.0.0.1"},
      {"every hop trusted: the first", "10.0.0.1", "10.0.0.2, 10.0.0.1", "10.0.0.2"},
      {"empty hops are skipped", "10.0.0.1", "203.0.113.5, ,", "203.0.113.5"},
      {"a hop that is no address: the peer", "10.0.0.1", "203.0.113.5, unknown", "10.0.0.1"},
      {"a hop with a port is no address", "10.0.0.1", "203.0.113.5:4711", "10.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxies.clientOf(c.peer, c.forwardedFor), c.want);
  }
  EXPECT_TRUE(proxies.contains("::1"));
  EXPECT_FALSE(proxies.contains("not an address"));
  EXPECT_TRUE(detail::TrustedProxies({}).empty());
}

}  // namespace
}  // namespace http
