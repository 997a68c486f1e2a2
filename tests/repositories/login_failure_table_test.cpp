// Failed logins counted in the database by many callers at once (label "db").

#include "services/db/login_failure_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "test_database.hpp"

namespace {

using namespace std::chrono_literals;
using LoginRun = http::LoginThrottle::Run;

class LoginFailureTableTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so the null db_ is not reached by the reset below.
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
  }

  repositories_test::TestDatabase* db_ = nullptr;
};

TEST_F(LoginFailureTableTest, InstancesCountingAtOnceLoseNoFailure) {
  // Each thread is an instance with its own pool over the one database.
  const http::LoginThrottle throttle({.lockoutFailures = 0, .window = 600s});
  // Taken once and shared by the callers, so each failure carries the same time and the run's
  // start can be compared with it at the end.
  const auto now = http::LoginThrottle::Clock::now();
  std::vector<std::thread> instances;
  std::atomic<int> failed = 0;
  for (int i = 0; i < 6; ++i) {
    instances.emplace_back([&] {
      auto pool = mysql::Pool::open({.connect = db_->params()});
      // The comma lets a lambda that returns void count the error and leave in one statement; the
      // atomic is checked after the joins.
      if (!pool) return ++failed, void();
      auto table = db::NewLoginFailureTable(**pool);
      for (int guess = 0; guess < 10; ++guess) {
        auto counted = table->countFailure("203.0.113.7",
                                           [&](const LoginRun& stored) { return throttle.afterFailure(stored, now); });
        if (!counted) ++failed;
      }
    });
  }
  for (auto& instance : instances) instance.join();
  EXPECT_EQ(failed, 0);

  auto table = db::NewLoginFailureTable(db_->pool());
  // Six instances with ten guesses each make 60, and this call adds one more, hence 61. A lost
  // update between two instances would leave the number lower.
  auto last =
      table->countFailure("203.0.113.7", [&](const LoginRun& stored) { return throttle.afterFailure(stored, now); });
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(last->failures, 61u);
  // Both sides are cut to milliseconds, so a finer part of the clock's value need not survive
  // storage.
  EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(last->runStart),
            std::chrono::floor<std::chrono::milliseconds>(now))
      << "the run's start survives the table";

  ASSERT_TRUE(table->forget("203.0.113.7"));
  // The callback returns what it was given, so the result shows the run that counting starts from
  // after forget.
  auto fresh = table->countFailure("203.0.113.7", [](const LoginRun& stored) { return stored; });
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, LoginRun{}) << "a forgotten address is one never seen";
}

}  // namespace
