/*
 * Runs a table of DB_HOST texts through ParseHosts, with 3306 as the port to fall back on, and
 * compares the endpoints in order.
 */
#include "services/db/hosts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  const char* dbHost;
  std::vector<mysql::Endpoint> servers;
};

TEST(ParseHosts, OneHostAsWrittenAListPerEntry) {
  // A text without a comma is kept whole, so "db:1" is one host on port 3306, while ",a:1,," is a
  // list and gives host a on port 1.
  const std::vector<Case> cases{
      {"one host untouched", " db.local ", {{" db.local ", "3306"}}},
      {"one host with a colon stays one host", "db:1", {{"db:1", "3306"}}},
      {"empty", "", {{"", "3306"}}},
      {"list with ports", "10.0.0.1:23301,10.0.0.2:23302", {{"10.0.0.1", "23301"}, {"10.0.0.2", "23302"}}},
      {"list without ports takes DB_PORT", "a, b ,c", {{"a", "3306"}, {"b", "3306"}, {"c", "3306"}}},
      {"empty entries skipped", ",a:1,,", {{"a", "1"}}},
      {"only commas", " , ", {{"", "3306"}}},
      {"IPv6 in brackets", "[::1]:23301,[fe80::2]", {{"::1", "23301"}, {"fe80::2", "3306"}}},
      {"bare IPv6 has no port", "::1,db", {{"::1", "3306"}, {"db", "3306"}}},
      {"non-digit port is part of the host", "a:b,c", {{"a:b", "3306"}, {"c", "3306"}}},
  };
  for (const Case& c : cases) {
    const auto servers = db::ParseHosts(c.dbHost, "3306");
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(servers.size(), c.servers.size()) << c.name;
    for (std::size_t i = 0; i < servers.size(); ++i) {
      EXPECT_EQ(servers[i].host, c.servers[i].host) << c.name << " #" << i;
      EXPECT_EQ(servers[i].port, c.servers[i].port) << c.name << " #" << i;
    }
  }
}

}  // namespace
