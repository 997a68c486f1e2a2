#include "mysql/connection_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using mysql::AcquireDecision;
using mysql::ReturnDecision;

mysql::PoolParams limited() {
  mysql::PoolParams params;
  params.max_lifetime = 10min;
  params.max_idle_time = 1min;
  return params;
}

TEST(ConnectionPolicy, DefaultsReuseAnyLiveConnectionHoweverOld) {
  const mysql::PoolParams defaults;
  EXPECT_EQ(defaults.max_idle, 2u);
  EXPECT_EQ(mysql::decide_acquire(defaults, {.age = 1000h, .idle_for = 500h}), AcquireDecision::reuse);
  EXPECT_EQ(mysql::decide_return(defaults, {.age = 1000h, .idle_count = 1}), ReturnDecision::keep_idle);
}

TEST(ConnectionPolicy, AcquireDecisions) {
  struct Case {
    const char* name;
    mysql::IdleFacts facts;
    AcquireDecision expected;
  };
  const Case cases[] = {
      {"fresh and quiet", {.age = 1s, .idle_for = 1s}, AcquireDecision::reuse},
      {"server hung up", {.age = 1s, .idle_for = 1s, .peer_closed = true}, AcquireDecision::discard},
      {"too old", {.age = 10min, .idle_for = 1s}, AcquireDecision::discard},
      {"idle too long", {.age = 2min, .idle_for = 1min}, AcquireDecision::discard},
      {"just under both limits", {.age = 10min - 1s, .idle_for = 1min - 1s}, AcquireDecision::reuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decide_acquire(limited(), c.facts), c.expected) << c.name;
  }
  EXPECT_EQ(mysql::decide_acquire(mysql::PoolParams{}, {.peer_closed = true}), AcquireDecision::discard);
}

TEST(ConnectionPolicy, ReturnDecisions) {
  struct Case {
    const char* name;
    mysql::ReturnFacts facts;
    ReturnDecision expected;
  };
  const Case cases[] = {
      {"room for one more idle", {.age = 1s, .idle_count = 1}, ReturnDecision::keep_idle},
      {"two idle already", {.age = 1s, .idle_count = 2}, ReturnDecision::close},
      {"broken", {.age = 1s, .broken = true, .idle_count = 0}, ReturnDecision::close},
      {"too old", {.age = 10min, .idle_count = 0}, ReturnDecision::close},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decide_return(limited(), c.facts), c.expected) << c.name;
  }
}

TEST(ConnectionPolicy, OpenDecisions) {
  mysql::PoolParams capped;
  capped.max_open = 4;
  capped.max_wait = 2s;
  capped.max_waiting = 3;
  mysql::PoolParams unlimited = capped;
  unlimited.max_open = 0;
  mysql::PoolParams patient = capped;
  patient.max_wait = {};
  patient.max_waiting = 0;
  struct Case {
    const char* name;
    const mysql::PoolParams& params;
    mysql::OpenFacts facts;
    mysql::OpenDecision expected;
  };
  const Case cases[] = {
      {"room under the cap", capped, {.open = 3, .waited = 5s}, mysql::OpenDecision::open_new},
      {"at the cap, just asked", capped, {.open = 4, .waited = 0s}, mysql::OpenDecision::wait},
      {"at the cap, under the wait limit", capped, {.open = 4, .waited = 2s - 1ms}, mysql::OpenDecision::wait},
      {"at the cap, wait limit reached", capped, {.open = 4, .waited = 2s}, mysql::OpenDecision::give_up},
      {"over the cap (lowered at run time)", capped, {.open = 9, .waited = 3s}, mysql::OpenDecision::give_up},
      {"no cap", unlimited, {.open = 5000, .waited = 1h}, mysql::OpenDecision::open_new},
      {"no wait limit", patient, {.open = 4, .waited = 1h, .waiting = 100000}, mysql::OpenDecision::wait},
      {"room among the waiters", capped, {.open = 4, .waited = 0s, .waiting = 2}, mysql::OpenDecision::wait},
      {"waiters full: a new caller fails at once", capped, {.open = 4, .waited = 0s, .waiting = 3},
       mysql::OpenDecision::give_up},
      {"a waiter keeps its place however many follow", capped, {.open = 4, .waited = 1s, .waiting = 9, .queued = true},
       mysql::OpenDecision::wait},
      {"waiters full but room under the cap", capped, {.open = 2, .waited = 0s, .waiting = 3},
       mysql::OpenDecision::open_new},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::decide_open(c.params, c.facts), c.expected) << c.name;
  }
  const mysql::PoolParams defaults;
  EXPECT_GT(defaults.max_open, 0u) << "a hung server must not collect one connection per request";
  EXPECT_GT(defaults.max_wait, 0s);
  EXPECT_GT(defaults.max_waiting, 0u);
  EXPECT_GT(defaults.connect.connect_timeout, 0s);
  EXPECT_GT(defaults.connect.read_timeout, 0s);
}

TEST(ConnectionPolicy, ConnectOrderStartsWithTheServerInUseAndWrapsRound) {
  EXPECT_EQ(mysql::connect_order(0, 1), (std::vector<std::size_t>{0}));
  EXPECT_EQ(mysql::connect_order(0, 3), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(mysql::connect_order(2, 3), (std::vector<std::size_t>{2, 0, 1}));
}

}  // namespace
