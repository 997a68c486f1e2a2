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
  EXPECT_EQ(defaults.max_open, 0u);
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

}  // namespace
