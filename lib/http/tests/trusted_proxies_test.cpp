// The client address behind trusted proxies: the last untrusted hop of
// X-Forwarded-For, and only when the peer is a trusted proxy (an address or
// within a range).

#include "trusted_proxies.hpp"

#include "http/server.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

// Checks which address is reported as the client, and which addresses and list entries count as
// trusted. Both tests build a TrustedProxies from text entries and run a table of cases through it
// under SCOPED_TRACE, so a failing row names itself. The first covers single addresses and the
// reading of the forwarded list; the second covers prefix ranges and the syntax check for entries.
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

TEST(TrustedProxies, RangesHoldTheAddressesTheirPrefixCovers) {
  const detail::TrustedProxies proxies({"10.0.0.0/8", "192.0.2.128/25", "fd00::/8", "198.51.100.7/32", "0.0.0.0/0x"});
  struct Case {
    const char* address;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", true},     {"10.255.255.255", true}, {"11.0.0.1", false},        {"192.0.2.128", true},
      {"192.0.2.255", true},  {"192.0.2.127", false},   {"fd12:3456::1", true},     {"fe00::1", false},
      {"198.51.100.7", true}, {"198.51.100.8", false},  {"::ffff:10.0.0.1", false},  // another family
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(proxies.contains(c.address), c.trusted);
  }
  // Through a proxy of a range, the client is the hop before it.
  EXPECT_EQ(proxies.clientOf("10.1.2.3", "203.0.113.5, 10.9.9.9"), "203.0.113.5");
  EXPECT_EQ(proxies.clientOf("172.16.0.1", "203.0.113.5"), "172.16.0.1");
  for (const char* text : {"10.0.0.0/8", "fd00::/128", "::1", " 192.0.2.0/24"})
    EXPECT_TRUE(http::isTrustedProxyEntry(text)) << text;
  // A prefix may be no longer than the address: 32 bits for IPv4, 128 for IPv6. An empty, negative
  // or repeated prefix is refused, and so is a host name.
  for (const char* text :
       {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/-1", "proxy.example/8", "10.0.0.0/8/8"}) {
    EXPECT_FALSE(http::isTrustedProxyEntry(text)) << text;
  }
}

}  // namespace
}  // namespace http
