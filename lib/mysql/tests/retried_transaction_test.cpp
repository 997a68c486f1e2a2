// Transactions run again after the server undid them, against a real MariaDB (label "db").

#include "mysql/retried_transaction.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <optional>
#include <thread>

#include "mysql/error.hpp"
#include "mysql/pool.hpp"
#include "mysql/rows.hpp"
#include "test_server.hpp"

namespace {

// Drives two transactions that deadlock on purpose through mysql::retriedTransaction and checks
// what the retries leave in the table. The suite looks up the server once and shares its database
// between the tests, while each test opens its own pool and rebuilds the two counter rows at zero.
// clash() runs the opposed writers and counts every run of their bodies; hits() then reads the
// rows back through the same pool. With no server configured the tests are skipped.
class RetriedTransactionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = mysql_test::test_server_from_env();
    if (server_) params_ = mysql_test::own_database(*server_);
  }
  static void TearDownTestSuite() {
    if (server_) mysql_test::drop_own_database(*server_, params_);
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << mysql_test::kNoServer;
    auto opened = mysql::Pool::open({.connect = params_});
    ASSERT_TRUE(opened);
    pool_ = std::move(*opened);
    // The database lasts for the whole suite, so a table left by an earlier test has to go before
    // the rows can start at zero again.
    ASSERT_TRUE(pool_->exec(ctx_, "DROP TABLE IF EXISTS counter"));
    ASSERT_TRUE(pool_->exec(ctx_, "CREATE TABLE counter (id BIGINT PRIMARY KEY, hits BIGINT NOT NULL) ENGINE=InnoDB"));
    ASSERT_TRUE(pool_->exec(ctx_, "INSERT INTO counter VALUES (1, 0), (2, 0)"));
  }

  // Two writers raise both rows, locking them in opposite order; each holds
  // its first row before it asks for the second, so their first runs
  // deadlock. Returns each writer's outcome.
  std::pair<base::Status, base::Status> clash(const mysql::RetryParams& params, std::atomic<int>& runs) {
    std::barrier bothHoldOne(2);
    auto writer = [&](std::int64_t first, std::int64_t second) {
      // Kept outside the transaction body so that it survives from one run of the body to the
      // next.
      bool firstRun = true;
      return mysql::retriedTransaction(
          *pool_, ctx_,
          [&](mysql::Lease& lease) -> base::Status {
            // Counted before the first statement, so a run that is rolled back counts too.
            ++runs;
            if (auto held = lease.exec(ctx_, "UPDATE counter SET hits = hits + 1 WHERE id = ?", {first}); !held) {
              return base::fail(held.error());
            }
            // Only first runs meet here. A rerun starts after the other writer has already passed
            // the barrier, so waiting again would leave it one arrival short and hang.
            if (firstRun) bothHoldOne.arrive_and_wait();
            firstRun = false;
            auto next = lease.exec(ctx_, "UPDATE counter SET hits = hits + 1 WHERE id = ?", {second});
            if (!next) return base::fail(next.error());
            return {};
          },
          params);
    };
    std::optional<base::Status> other;
    // The writers need a thread each, since either one blocks at the barrier until the other
    // arrives. The join makes `other` ready to read.
    std::thread reversed([&] { other = writer(2, 1); });
    base::Status mine = writer(1, 2);
    reversed.join();
    return {mine, *other};
  }

  std::int64_t hits(std::int64_t id) {
    std::int64_t value = -1;
    EXPECT_TRUE(pool_->queryRow(ctx_, "SELECT hits FROM counter WHERE id = ?", {id}).scan(value));
    return value;
  }

  static inline std::optional<mysql_test::TestServer> server_;
  static inline mysql::ConnectParams params_;
  base::Context ctx_;
  std::unique_ptr<mysql::Pool> pool_;
};

TEST_F(RetriedTransactionTest, DeadlockedWriterRunsAgainAndBothChangesStay) {
  std::atomic<int> runs = 0;
  auto [mine, other] = clash({}, runs);
  EXPECT_TRUE(mine) << mine.error().message;
  EXPECT_TRUE(other) << other.error().message;
  EXPECT_EQ(runs, 3) << "the deadlock's victim ran once more";
  // The winner adds 1 and the victim's rerun adds 1; a 3 would mean that the undone first run had
  // also stayed.
  EXPECT_EQ(hits(1), 2);
  EXPECT_EQ(hits(2), 2);
}

TEST_F(RetriedTransactionTest, ASingleRunLeavesTheDeadlockToTheCaller) {
  std::atomic<int> runs = 0;
  auto [mine, other] = clash({.attempts = 1}, runs);
  // The server picks the victim, so the test accepts either writer as the loser and reads the
  // error from whichever failed.
  ASSERT_NE(static_cast<bool>(mine), static_cast<bool>(other)) << "one writer is the deadlock's victim";
  const base::Error& lost = mine ? other.error() : mine.error();
  EXPECT_EQ(lost.codeIn(mysql::kErrorDomain), 1213) << lost.message;
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(hits(1), 1) << "the victim's first row was rolled back";
  EXPECT_EQ(hits(2), 1);
}

}  // namespace
