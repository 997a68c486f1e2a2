/*
 * Checks the pool's decisions as plain functions of limits and facts: whether to reuse an idle
 * connection, keep a returned one, and open, take, wait or give up when one is claimed. Ages,
 * waits and counts are passed in as literals, so no server, clock or thread takes part. Most tests
 * run a table of named cases, and a failed expectation prints the case's name.
 */
#include "mysql/connection_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using mysql::AcquireDecision;
using mysql::ReturnDecision;

// Shared by the acquire and return tables. The idle count is left at its default of 2, which the
// return cases about idle connections rely on.
mysql::PoolParams limited() {
  mysql::PoolParams params;
  params.maxLifetime = 10min;
  params.maxIdleTime = 1min;
  return params;
}

// With default limits neither age nor idle time retires a connection, shown with 1000 and 500
// hours. One idle connection is still below the default of two, so the returned one is kept.
TEST(ConnectionPolicy, DefaultsReuseAnyLiveConnectionHoweverOld) {
  const mysql::PoolParams defaults;
  EXPECT_EQ(defaults.maxIdle, 2u);
  EXPECT_EQ(mysql::decideAcquire(defaults, {.age = 1000h, .idleFor = 500h}), AcquireDecision::reuse);
  EXPECT_EQ(mysql::decideReturn(defaults, {.age = 1000h, .idleCount = 1}), ReturnDecision::keepIdle);
}

TEST(ConnectionPolicy, AcquireDecisions) {
  struct Case {
    const char* name;
    mysql::IdleFacts facts;
    AcquireDecision expected;
  };
  // Both limits are inclusive: exactly 10 minutes of age or 1 minute of idleness discards, while
  // one second less on both reuses. Each discard case breaks a single rule, so a failure points to
  // that rule.
  const Case cases[] = {
      {"fresh and quiet", {.age = 1s, .idleFor = 1s}, AcquireDecision::reuse},
      {"server hung up", {.age = 1s, .idleFor = 1s, .peerClosed = true}, AcquireDecision::discard},
      {"too old", {.age = 10min, .idleFor = 1s}, AcquireDecision::discard},
      {"idle too long", {.age = 2min, .idleFor = 1min}, AcquireDecision::discard},
      {"just under both limits", {.age = 10min - 1s, .idleFor = 1min - 1s}, AcquireDecision::reuse},
      {"on a server the pool has left", {.age = 1s, .idleFor = 1s, .elsewhere = true}, AcquireDecision::discard},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decideAcquire(limited(), c.facts), c.expected) << c.name;
  }
  // A closed peer is discarded even under default limits, so this check does not depend on any age
  // or idle setting.
  EXPECT_EQ(mysql::decideAcquire(mysql::PoolParams{}, {.peerClosed = true}), AcquireDecision::discard);
}

TEST(ConnectionPolicy, ReturnDecisions) {
  struct Case {
    const char* name;
    mysql::ReturnFacts facts;
    ReturnDecision expected;
  };
  // idleCount is the number idle before this connection comes back: with a limit of 2, one leaves
  // room and two do not. The broken, old and elsewhere cases have no idle connections, so the
  // close cannot come from a full idle set.
  const Case cases[] = {
      {"room for one more idle", {.age = 1s, .idleCount = 1}, ReturnDecision::keepIdle},
      {"two idle already", {.age = 1s, .idleCount = 2}, ReturnDecision::close},
      {"broken", {.age = 1s, .broken = true, .idleCount = 0}, ReturnDecision::close},
      {"too old", {.age = 10min, .idleCount = 0}, ReturnDecision::close},
      {"on a server the pool has left", {.age = 1s, .idleCount = 0, .elsewhere = true}, ReturnDecision::close},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decideReturn(limited(), c.facts), c.expected) << c.name;
  }
}

TEST(ConnectionPolicy, OpenDecisions) {
  mysql::PoolParams capped;
  capped.maxOpen = 4;
  capped.maxWait = 2s;
  capped.maxWaiting = 3;
  mysql::PoolParams unlimited = capped;
  // Zero means no cap here, so even 5000 open connections lead to another being opened.
  unlimited.maxOpen = 0;
  mysql::PoolParams patient = capped;
  // Zero lifts these two limits as well: a caller waits on after an hour, with 100000 others
  // waiting.
  patient.maxWait = {};
  patient.maxWaiting = 0;
  struct Case {
    const char* name;
    // Holds a reference, so the parameter sets above must outlive the table.
    const mysql::PoolParams& params;
    mysql::ClaimFacts facts;
    mysql::ClaimDecision expected;
  };
  // Room under the cap comes first: with 3 of 4 open a connection is opened although the caller
  // waited 5 s, past the 2 s limit. At the cap, 2 s less 1 ms still waits and exactly 2 s gives
  // up. The limit of 3 waiters turns away only newcomers; a caller already queued stays, even with
  // 9 waiting.
  const Case cases[] = {
      {"room under the cap", capped, {.open = 3, .waited = 5s}, mysql::ClaimDecision::openNew},
      {"at the cap, just asked", capped, {.open = 4, .waited = 0s}, mysql::ClaimDecision::wait},
      {"at the cap, under the wait limit", capped, {.open = 4, .waited = 2s - 1ms}, mysql::ClaimDecision::wait},
      {"at the cap, wait limit reached", capped, {.open = 4, .waited = 2s}, mysql::ClaimDecision::giveUp},
      {"over the cap (lowered at run time)", capped, {.open = 9, .waited = 3s}, mysql::ClaimDecision::giveUp},
      {"no cap", unlimited, {.open = 5000, .waited = 1h}, mysql::ClaimDecision::openNew},
      {"no wait limit", patient, {.open = 4, .waited = 1h, .waiting = 100000}, mysql::ClaimDecision::wait},
      {"room among the waiters", capped, {.open = 4, .waited = 0s, .waiting = 2}, mysql::ClaimDecision::wait},
      {"waiters full: a new caller fails at once",
       capped,
       {.open = 4, .waited = 0s, .waiting = 3},
       mysql::ClaimDecision::giveUp},
      {"a waiter keeps its place however many follow",
       capped,
       {.open = 4, .waited = 1s, .waiting = 9, .queued = true},
       mysql::ClaimDecision::wait},
      {"waiters full but room under the cap",
       capped,
       {.open = 2, .waited = 0s, .waiting = 3},
       mysql::ClaimDecision::openNew},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decideClaim(c.params, c.facts), c.expected) << c.name;
  }
  // The defaults are only required to be above zero, since zero would switch the limit off; their
  // exact values can change without touching this test.
  const mysql::PoolParams defaults;
  EXPECT_GT(defaults.maxOpen, 0u) << "a hung server must not collect one connection per request";
  EXPECT_GT(defaults.maxWait, 0s);
  EXPECT_GT(defaults.maxWaiting, 0u);
  EXPECT_GT(defaults.connect.connectTimeout, 0s);
  EXPECT_GT(defaults.connect.readTimeout, 0s);
}

// Eight connections, two of them the owner's, at most three for searches.
TEST(ConnectionPolicy, LaneDecisions) {
  // The visitors' part is what the reserve leaves: 8 - 2 = 6. Searches count within that part as
  // well, so a search needs room under both 3 and 6.
  mysql::PoolParams shared;
  shared.maxOpen = 8;
  shared.ownerReserve = 2;
  shared.searchShare = 3;
  shared.maxWait = 2s;
  shared.maxWaiting = 4;
  using base::Lane;
  using mysql::ClaimDecision;
  struct Case {
    const char* name;
    mysql::ClaimFacts facts;
    ClaimDecision expected;
  };
  // Idle connections are included in open, so 8 open with 2 idle and 6 held by visitors means the
  // idle two are the owner's reserve. A visitor must then wait while the owner takes one. The
  // search cases separate the two limits: 3 searches held stops a search but not a visitor, and 6
  // held by visitors stops a search that has only 1 of its 3.
  const Case cases[] = {
      {"a visitor takes an idle one",
       {.lane = Lane::visitor, .open = 3, .idle = 1, .heldByVisitors = 2},
       ClaimDecision::takeIdle},
      {"a visitor opens one under its part",
       {.lane = Lane::visitor, .open = 5, .heldByVisitors = 5},
       ClaimDecision::openNew},
      {"visitors hold their part: the reserve stays closed however many are idle",
       {.lane = Lane::visitor, .open = 8, .idle = 2, .heldByVisitors = 6},
       ClaimDecision::wait},
      {"visitors hold their part, nothing open beyond",
       {.lane = Lane::visitor, .open = 6, .heldByVisitors = 6},
       ClaimDecision::wait},
      {"the owner opens the reserve", {.lane = Lane::owner, .open = 6, .heldByVisitors = 6}, ClaimDecision::openNew},
      {"the owner takes an idle one of the reserve",
       {.lane = Lane::owner, .open = 8, .idle = 2, .heldByVisitors = 6},
       ClaimDecision::takeIdle},
      {"the owner waits only when every connection is held",
       {.lane = Lane::owner, .open = 8, .heldByVisitors = 6},
       ClaimDecision::wait},
      {"searches stop at their share",
       {.lane = Lane::search, .open = 4, .idle = 1, .heldByVisitors = 3, .heldBySearches = 3},
       ClaimDecision::wait},
      {"a visitor passes searches at their share",
       {.lane = Lane::visitor, .open = 4, .idle = 1, .heldByVisitors = 3, .heldBySearches = 3},
       ClaimDecision::takeIdle},
      {"a search under its share but visitors hold their part",
       {.lane = Lane::search, .open = 6, .heldByVisitors = 6, .heldBySearches = 1},
       ClaimDecision::wait},
      {"a search under its share",
       {.lane = Lane::search, .open = 2, .heldByVisitors = 2, .heldBySearches = 2},
       ClaimDecision::openNew},
      {"a visitor's wait runs out",
       {.lane = Lane::visitor, .open = 8, .heldByVisitors = 6, .waited = 2s, .queued = true},
       ClaimDecision::giveUp},
      {"a search finding its lane's waiters full fails at once",
       {.lane = Lane::search, .open = 4, .heldByVisitors = 3, .heldBySearches = 3, .waiting = 4},
       ClaimDecision::giveUp},
      {"the owner's lane has its own waiters",
       {.lane = Lane::owner, .open = 8, .heldByVisitors = 6, .waiting = 0},
       ClaimDecision::wait},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decideClaim(shared, c.facts), c.expected) << c.name;
  }
  // Zero removes the separate search limit, not the searches: with 5 held, all by searches, a
  // sixth still fits the visitors' 6.
  mysql::PoolParams noSearchShare = shared;
  noSearchShare.searchShare = 0;
  EXPECT_EQ(
      mysql::decideClaim(noSearchShare, {.lane = Lane::search, .open = 5, .heldByVisitors = 5, .heldBySearches = 5}),
      ClaimDecision::openNew)
      << "without a share of their own searches take the visitors' part";
  // Opening a connection with 63 already open needs a default cap of at least 64, so lowering the
  // default below that fails here.
  const mysql::PoolParams defaults;
  EXPECT_EQ(
      mysql::decideClaim(defaults, {.lane = Lane::search, .open = 63, .heldByVisitors = 63, .heldBySearches = 63}),
      ClaimDecision::openNew)
      << "a pool given no lanes' limits treats every lane alike";
}

}  // namespace
