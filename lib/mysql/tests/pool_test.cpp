// The pool against a real MariaDB (label "db").

#include "mysql/pool.hpp"
#include "mysql/error.hpp"
#include "mysql/retried_transaction.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace {

using mysql_test::TestServer;

// Finds the server and creates a database once for the suite, while each test gets its own pool
// and an empty probe table. Without a server both suite hooks do nothing and SetUp skips every
// test.
class PoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = mysql_test::test_server_from_env();
    if (server_) params_ = mysql_test::own_database(*server_);
  }
  static void TearDownTestSuite() {
    if (server_) mysql_test::drop_own_database(*server_, params_);
  }

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so bodies may use pool_ without a
    // check.
    if (!server_) GTEST_SKIP() << mysql_test::kNoServer;
    // The test password holds ':' and '@' (scripts/test-db-env.sh), so every
    // test here also proves that such a password reaches the server unchanged.
    auto opened = mysql::Pool::open({.connect = params_});
    ASSERT_TRUE(opened);
    pool_ = std::move(*opened);
    // The database outlives a single test, so the table is dropped and made anew; ids then count
    // from 1 again, which tests of generated ids rely on.
    ASSERT_TRUE(pool_->exec(ctx_, "DROP TABLE IF EXISTS probe"));
    ASSERT_TRUE(pool_->exec(ctx_,
                            "CREATE TABLE probe (id BIGINT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(255) NULL, "
                            "body MEDIUMTEXT NULL, at DATETIME NULL, at_ms DATETIME(3) NULL, flag TINYINT NULL) "
                            "DEFAULT CHARSET=utf8mb4"));
  }

  // The flag is pasted into the SQL as text rather than bound, so "NULL" becomes a real SQL NULL
  // and "-1" a number. Only id and name fill the placeholders. A failed ASSERT here leaves this
  // helper, not the calling test.
  void insert(std::int64_t id, const char* name, const char* flag = "1") {
    ASSERT_TRUE(pool_->exec(ctx_,
                            std::string("INSERT INTO probe (id, name, body, at, at_ms, flag) VALUES (?, ?, NULL, "
                                        "'2024-05-01 10:30:00', '2024-05-01 10:30:00.125', ") +
                                flag + ")",
                            {id, name}));
  }

  // Every connection handed out has come back: nothing in use.
  void expect_all_returned() {
    const mysql::PoolStats stats = pool_->stats();
    // A connection still leased counts as open but not as idle. Zero of both also passes, as when
    // a broken connection was dropped.
    EXPECT_EQ(stats.open, stats.idle);
  }

  // GoogleTest builds a new fixture object for each test, so what the whole suite shares has to be
  // static.
  static inline std::optional<TestServer> server_;
  static inline mysql::ConnectParams params_;
  base::Context ctx_;
  std::unique_ptr<mysql::Pool> pool_;
};

TEST_F(PoolTest, SessionIsUtf8mb4OverPlainTcp) {
  std::string charset, collation, results, cipher_name, cipher;
  ASSERT_TRUE(pool_
                  ->queryRow(ctx_,
                             "SELECT @@character_set_connection, @@collation_connection, "
                             "@@character_set_results")
                  .scan(charset, collation, results));
  EXPECT_EQ(charset, "utf8mb4");
  EXPECT_EQ(collation, "utf8mb4_general_ci");
  EXPECT_EQ(results, "utf8mb4");
  ASSERT_TRUE(pool_->queryRow(ctx_, "SHOW SESSION STATUS LIKE 'Ssl_cipher'").scan(cipher_name, cipher));
  // The server reports an empty cipher name for a session that is not encrypted.
  EXPECT_EQ(cipher, "");
  std::string host;
  ASSERT_TRUE(
      pool_->queryRow(ctx_, "SELECT host FROM information_schema.processlist WHERE id = CONNECTION_ID()").scan(host));
  EXPECT_NE(host, "localhost") << "expected a TCP peer address, not the local socket";
}

TEST_F(PoolTest, ColumnsArriveAsTextAndConvertOnScan) {
  // 200,000 bytes are more than a TEXT column's 65,535, hence MEDIUMTEXT in the table; comparing
  // the whole body below would reveal a cut-off read.
  const std::string long_body(200000, 'x');
  ASSERT_TRUE(pool_->exec(ctx_, "INSERT INTO probe (id, name, body, at, at_ms, flag) VALUES (?, ?, ?, ?, ?, ?)",
                          {7, "Привет, мир", long_body, "2024-05-01 10:30:00", "2024-05-01 10:30:00.125", 0}));
  std::int64_t id = 0;
  std::string name, body, at, at_ms;
  // Starts as the opposite of the stored 0, so a scan that leaves it untouched fails the check.
  bool flag = true;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT id, name, body, at, at_ms, flag FROM probe WHERE name = ?", {"Привет, мир"})
                  .scan(id, name, body, at, at_ms, flag));
  EXPECT_EQ(id, 7);
  EXPECT_EQ(name, "Привет, мир");
  EXPECT_EQ(body, long_body);
  EXPECT_EQ(at, "2024-05-01 10:30:00");
  // The DATETIME(3) column keeps its milliseconds, while the plain DATETIME above has none in its
  // text.
  EXPECT_EQ(at_ms, "2024-05-01 10:30:00.125");
  EXPECT_FALSE(flag);
  expect_all_returned();
}

TEST_F(PoolTest, NullReadsIntoOptionalOnly) {
  insert(1, "n");
  // Holds a value beforehand, so the test proves that NULL clears the optional instead of leaving
  // it alone.
  std::optional<std::string> nullable = "stale";
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT body FROM probe WHERE id = 1").scan(nullable));
  EXPECT_FALSE(nullable.has_value());

  struct Case {
    const char* sql;
    const char* message_part;
  };
  // One NULL comes from a typed column and the other from a bare literal with no column behind it;
  // both must give the same message.
  const Case cases[] = {
      {"SELECT body FROM probe WHERE id = 1", "converting NULL to string"},
      {"SELECT NULL FROM probe WHERE id = 1", "converting NULL to string"},
  };
  for (const Case& c : cases) {
    std::string text;
    auto scanned = pool_->queryRow(ctx_, c.sql).scan(text);
    ASSERT_FALSE(scanned) << c.sql;
    EXPECT_NE(scanned.error().message.find(c.message_part), std::string::npos) << scanned.error().message;
    // A NULL in a row that exists must stay distinct from a row that is missing.
    EXPECT_NE(scanned.error(), mysql::kNoRows);
  }
  expect_all_returned();
}

TEST_F(PoolTest, TruthValuesAreZeroOrOneOnly) {
  struct Case {
    const char* stored;
    std::optional<bool> expected;  // nullopt: the read fails
  };
  // "2" and "-1" would count as true in C++, but the scan must reject them rather than round them
  // to a bool; NULL is no truth value either.
  const Case cases[] = {{"0", false}, {"1", true}, {"2", std::nullopt}, {"-1", std::nullopt}, {"NULL", std::nullopt}};
  std::int64_t id = 0;
  for (const Case& c : cases) {
    // Each case gets a row of its own, ids 1 to 5, so no earlier flag can be read by mistake.
    insert(++id, "t", c.stored);
    bool value = false;
    auto scanned = pool_->queryRow(ctx_, "SELECT flag FROM probe WHERE id = ?", {id}).scan(value);
    if (!c.expected) {
      EXPECT_FALSE(scanned) << c.stored;
      continue;
    }
    ASSERT_TRUE(scanned) << c.stored << ": " << scanned.error().message;
    EXPECT_EQ(value, *c.expected) << c.stored;
  }
  std::int64_t number = 0;
  // Row 1 has the name "t", which is not a number, so reading it into an integer must fail.
  EXPECT_FALSE(pool_->queryRow(ctx_, "SELECT name FROM probe WHERE id = 1").scan(number));
  expect_all_returned();
}

TEST_F(PoolTest, SingleRowReadReportsInOrderOfPrecedence) {
  insert(1, "one");
  std::string name;
  auto missing = pool_->queryRow(ctx_, "SELECT name FROM probe WHERE id = ?", {99}).scan(name);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), mysql::kNoRows);

  // Id 99 is missing here too, so this query has two possible failures, and the SQL error must win
  // over kNoRows.
  auto bad_sql = pool_->queryRow(ctx_, "SELECT nme FROM probe WHERE id = ?", {99}).scan(name);
  ASSERT_FALSE(bad_sql);
  EXPECT_EQ(bad_sql.error().code, 1054);  // unknown column, reported before "no rows"

  // Two values for a single placeholder must be an error, not have the extra one dropped.
  auto wrong_count = pool_->queryRow(ctx_, "SELECT name FROM probe WHERE id = ?", {1, 2}).scan(name);
  EXPECT_FALSE(wrong_count);

  // Two targets for a one-column row must fail as well.
  std::int64_t a = 0, b = 0;
  EXPECT_FALSE(pool_->queryRow(ctx_, "SELECT id FROM probe WHERE id = 1").scan(a, b));
  expect_all_returned();
}

TEST_F(PoolTest, MultiRowReadAndWrites) {
  for (std::int64_t id = 1; id <= 5; ++id) insert(id, ("n" + std::to_string(id)).c_str());
  auto rows = pool_->query(ctx_, "SELECT id, name FROM probe WHERE id >= ? ORDER BY id", {2});
  ASSERT_TRUE(rows);
  std::vector<std::int64_t> ids;
  while (rows->next()) {
    std::int64_t id = 0;
    std::string name;
    ASSERT_TRUE(rows->scan(id, name));
    EXPECT_EQ(name, "n" + std::to_string(id));
    ids.push_back(id);
  }
  // next() returns false both at the end and on failure, so err() has to be asked afterwards; a
  // true status means the rows simply ran out.
  EXPECT_TRUE(rows->err());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 4, 5}));
  // `rows` is still alive here, so the connection went back when the iteration ended, not when the
  // object was destroyed.
  expect_all_returned();

  auto inserted = pool_->exec(ctx_, "INSERT INTO probe (name) VALUES (?)", {"auto"});
  ASSERT_TRUE(inserted);
  EXPECT_EQ(inserted->affectedRows, 1u);
  // Rows 1 to 5 were inserted with explicit ids, and AUTO_INCREMENT continues after the highest
  // one.
  EXPECT_EQ(inserted->lastInsertId, 6u);
  auto updated = pool_->exec(ctx_, "UPDATE probe SET name = ? WHERE id = ?", {"x", 404});
  ASSERT_TRUE(updated);
  // An update that matches no row is a success with a count of zero, not an error.
  EXPECT_EQ(updated->affectedRows, 0u);
  auto duplicate = pool_->exec(ctx_, "INSERT INTO probe (id, name) VALUES (?, ?)", {1, "again"});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().code, 1062);
  EXPECT_EQ(mysql::kindOf(duplicate.error()), mysql::ErrorKind::duplicateKey);
  // Moving row 2 onto id 1 breaks the primary key, so an UPDATE can yield duplicateKey just as an
  // INSERT does.
  auto collides = pool_->exec(ctx_, "UPDATE probe SET id = ? WHERE id = ?", {1, 2});
  ASSERT_FALSE(collides);
  EXPECT_EQ(mysql::kindOf(collides.error()), mysql::ErrorKind::duplicateKey);
  // An error built from a message alone carries no server code to classify.
  EXPECT_EQ(mysql::kindOf(base::Error{"x"}), mysql::ErrorKind::other);
  // A code is read only in its own domain: 1062 from another layer is no duplicate.
  EXPECT_EQ(mysql::kindOf(base::Error{.message = "x", .code = 1062}), mysql::ErrorKind::other);
  // A server-side refusal leaves the connection usable.
  EXPECT_TRUE(pool_->ping(ctx_));
  expect_all_returned();
}

TEST_F(PoolTest, CancellationEndsIterationAndReturnsTheConnection) {
  for (std::int64_t id = 1; id <= 3; ++id) insert(id, "n");
  auto ctx = base::Context::cancellable();
  auto rows = pool_->query(ctx, "SELECT id FROM probe ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->next());
  // Cancelled after the first of three rows, so two are still unread when next() is called again.
  ctx.cancel();
  EXPECT_FALSE(rows->next());
  ASSERT_FALSE(rows->err());
  // The iteration reports the context's own error, so callers can tell a cancellation from a
  // server failure.
  EXPECT_EQ(rows->err().error(), ctx.check().error());
  // Unread rows must not keep the connection leased, even though `rows` still exists.
  expect_all_returned();
  EXPECT_FALSE(pool_->exec(ctx, "DELETE FROM probe"));
}

TEST_F(PoolTest, TransactionCommitsAllOrRollsBackAll) {
  // The returned status decides the outcome: success commits, an error rolls back. Statements have
  // to go through the lease, since a call on pool_ would use another connection, outside this
  // transaction.
  auto committed = pool_->transaction(ctx_, [&](mysql::Lease& lease) -> base::Status {
    for (std::int64_t id : {1, 2}) {
      if (auto done = lease.exec(ctx_, "INSERT INTO probe (id, name) VALUES (?, 'kept')", {id}); !done) {
        return base::fail(done.error());
      }
    }
    std::int64_t seen = 0;
    if (auto scanned = lease.queryRow(ctx_, "SELECT COUNT(*) FROM probe").scan(seen); !scanned) return scanned;
    EXPECT_EQ(seen, 2) << "the transaction sees its own rows";
    return {};
  });
  ASSERT_TRUE(committed) << committed.error().message;

  auto failed = pool_->transaction(ctx_, [&](mysql::Lease& lease) -> base::Status {
    // Row 3 is valid by itself; it must vanish because the next statement fails on the existing id
    // 1.
    if (auto done = lease.exec(ctx_, "INSERT INTO probe (id, name) VALUES (3, 'gone')"); !done) {
      return base::fail(done.error());
    }
    auto duplicate = lease.exec(ctx_, "INSERT INTO probe (id, name) VALUES (1, 'again')");
    if (!duplicate) return base::fail(duplicate.error());
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 1062) << "the work's own error comes back";

  auto cancelled = base::Context::cancellable();
  auto stopped = pool_->transaction(cancelled, [&](mysql::Lease& lease) -> base::Status {
    if (auto done = lease.exec(cancelled, "INSERT INTO probe (id, name) VALUES (4, 'gone')"); !done) {
      return base::fail(done.error());
    }
    // Cancelling between the statements leaves row 4 written but uncommitted, and the pool must
    // still undo it although the context is already dead.
    cancelled.cancel();
    auto next = lease.exec(cancelled, "INSERT INTO probe (id, name) VALUES (5, 'gone')");
    if (!next) return base::fail(next.error());
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "context canceled");

  std::int64_t rows = 0;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT COUNT(*) FROM probe").scan(rows));
  // Only rows 1 and 2 of the first transaction remain; 3 and 4 were rolled back and 5 was refused.
  EXPECT_EQ(rows, 2);
  expect_all_returned();
}

// A cluster node may undo a transaction without a word (its news lost on a
// statement's close, which has no answer); the body's own ROLLBACK stands in
// for that here. A commit then would succeed with nothing to commit.
TEST_F(PoolTest, TransactionUndoneBehindTheCallersBackIsReportedUndone) {
  auto done = pool_->transaction(ctx_, [&](mysql::Lease& lease) -> base::Status {
    if (auto inserted = lease.exec(ctx_, "INSERT INTO probe (id, name) VALUES (1, 'lost')"); !inserted) {
      return base::fail(inserted.error());
    }
    // The body itself reports success, so the pool has to find out on its own that the transaction
    // is gone.
    return lease.execute(ctx_, "ROLLBACK");
  });
  ASSERT_FALSE(done) << "reported as stored, and nothing was";
  EXPECT_EQ(mysql::kindOf(done.error()), mysql::ErrorKind::rolledBack) << done.error().message;
  // Starts at -1 so that an untouched variable cannot pass for the expected count of 0.
  std::int64_t rows = -1;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT COUNT(*) FROM probe").scan(rows));
  EXPECT_EQ(rows, 0);
  expect_all_returned();
}

// Two writers raise both rows of a table, locking them in opposite order;
// each holds its first row before it asks for the second, so their first
// runs deadlock. Returns each writer's outcome; `runs` counts the runs.
std::pair<base::Status, base::Status> clash(mysql::Pool& pool, const mysql::RetryParams& params,
                                            std::atomic<int>& runs) {
  const base::Context ctx;
  // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. The table
  // must not exist yet, so callers drop it first.
  EXPECT_TRUE(pool.exec(ctx, "CREATE TABLE counter (id BIGINT PRIMARY KEY, hits BIGINT NOT NULL) ENGINE=InnoDB"));
  EXPECT_TRUE(pool.exec(ctx, "INSERT INTO counter VALUES (1, 0), (2, 0)"));
  // Lets neither writer go on until both hold their first row; without it one could finish before
  // the other starts, and no deadlock would arise.
  std::barrier bothHoldOne(2);
  auto writer = [&](std::int64_t first, std::int64_t second) {
    // Lives outside the body so that it keeps its value when retriedTransaction calls the body
    // again.
    bool firstRun = true;
    return mysql::retriedTransaction(
        pool, ctx,
        [&](mysql::Lease& lease) -> base::Status {
          // Counted before the first statement, so runs that end in a rollback are included.
          ++runs;
          if (auto held = lease.exec(ctx, "UPDATE counter SET hits = hits + 1 WHERE id = ?", {first}); !held) {
            return base::fail(held.error());
          }
          // Only the first run meets the other writer. A repeated run would wait at the barrier
          // for a partner that does not come back.
          if (firstRun) bothHoldOne.arrive_and_wait();
          firstRun = false;
          auto next = lease.exec(ctx, "UPDATE counter SET hits = hits + 1 WHERE id = ?", {second});
          if (!next) return base::fail(next.error());
          return {};
        },
        params);
  };
  std::optional<base::Status> other;
  // This thread locks row 2 and then row 1, while the calling thread locks 1 and then 2, which
  // closes the cycle.
  std::thread reversed([&] { other = writer(2, 1); });
  base::Status mine = writer(1, 2);
  // The join must come before `other` is read, since the thread writes it.
  reversed.join();
  return {mine, *other};
}

TEST_F(PoolTest, DeadlockedWriterRunsAgainAndBothChangesStay) {
  // SetUp resets only probe, so a counter table left by another test is removed here before
  // clash() creates it.
  ASSERT_TRUE(pool_->exec(ctx_, "DROP TABLE IF EXISTS counter"));
  std::atomic<int> runs = 0;
  auto [mine, other] = clash(*pool_, {}, runs);
  EXPECT_TRUE(mine) << mine.error().message;
  EXPECT_TRUE(other) << other.error().message;
  // Two first runs plus one repeat by the writer the server chose as victim.
  EXPECT_EQ(runs, 3) << "the deadlock's victim ran once more";
  std::string hits;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT GROUP_CONCAT(hits ORDER BY id) FROM counter").scan(hits));
  // Each writer adds 1 to both rows, so two commits give 2 and 2; a lost or doubled run would
  // change the numbers.
  EXPECT_EQ(hits, "2,2");
}

TEST_F(PoolTest, ASingleRunLeavesTheDeadlockToTheCaller) {
  ASSERT_TRUE(pool_->exec(ctx_, "DROP TABLE IF EXISTS counter"));
  std::atomic<int> runs = 0;
  // One attempt means no repeat, so the victim's error reaches the caller.
  auto [mine, other] = clash(*pool_, {.attempts = 1}, runs);
  // Which writer loses is the server's choice, so the test only requires that exactly one of them
  // succeeded.
  ASSERT_NE(static_cast<bool>(mine), static_cast<bool>(other)) << "one writer is the deadlock's victim";
  const base::Error& lost = mine ? other.error() : mine.error();
  // 1213 is the server's deadlock error, read through its domain so that an equal number from
  // another layer would not match.
  EXPECT_EQ(lost.codeIn(mysql::kErrorDomain), 1213) << lost.message;
  EXPECT_EQ(runs, 2);
  std::string hits;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT GROUP_CONCAT(hits ORDER BY id) FROM counter").scan(hits));
  EXPECT_EQ(hits, "1,1") << "the victim's first row was rolled back";
}

TEST_F(PoolTest, KeepsAtMostTwoIdleConnections) {
  std::vector<mysql::Lease> leases;
  // Leases held at the same time cannot share a connection, so five are opened.
  for (int i = 0; i < 5; ++i) {
    auto lease = pool_->acquire(ctx_);
    ASSERT_TRUE(lease);
    leases.push_back(std::move(*lease));
  }
  EXPECT_EQ(pool_->stats().open, 5u);
  // All five come back at once; two stay idle and the other three are closed.
  leases.clear();
  EXPECT_EQ(pool_->stats().open, 2u);
  EXPECT_EQ(pool_->stats().idle, 2u);
}

TEST_F(PoolTest, ConcurrentCallersEachGetTheirOwnConnection) {
  insert(1, "shared");
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 50;
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while threads are starting.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        std::string name;
        std::int64_t n = 0;
        // The server echoes the number sent with the query. If two threads shared a connection, an
        // answer could reach the wrong caller and show up as n != i.
        if (!pool_->queryRow(ctx_, "SELECT name, ? FROM probe WHERE id = 1", {i}).scan(name, n) || name != "shared" ||
            n != i) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_LE(pool_->stats().idle, 2u);
  expect_all_returned();
}

// Three connections: one the owner's, at most one for searches.
TEST_F(PoolTest, TheOwnerGetsAConnectionWhileVisitorsHoldTheirPart) {
  using namespace std::chrono_literals;
  // Of three connections one is reserved for the owner, leaving two for everyone else, and
  // searches may hold one of those two.
  mysql::Pool pool({.connect = params_, .maxOpen = 3, .ownerReserve = 1, .searchShare = 1, .maxWait = 300ms});
  const base::Context visitor;
  const base::Context search = visitor.withLane(base::Lane::search);
  const base::Context owner = visitor.withLane(base::Lane::owner);
  auto searching = pool.acquire(search);
  ASSERT_TRUE(searching) << searching.error().message;

  // One connection beyond the reserve is still free, so this refusal comes from the search share
  // and not from the overall cap.
  auto secondSearch = pool.acquire(search);
  ASSERT_FALSE(secondSearch) << "searches hold their share";
  EXPECT_EQ(mysql::kindOf(secondSearch.error()), mysql::ErrorKind::busy) << secondSearch.error().message;
  auto reading = pool.acquire(visitor);
  ASSERT_TRUE(reading) << "a search flood leaves visitors their part: " << reading.error().message;

  const auto asked = std::chrono::steady_clock::now();
  // The search and the visitor now hold both unreserved connections. The third could still be
  // opened, but only for the owner.
  auto refused = pool.acquire(visitor);
  ASSERT_FALSE(refused) << "the last connection is the owner's";
  EXPECT_EQ(mysql::kindOf(refused.error()), mysql::ErrorKind::busy) << refused.error().message;
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms) << "a visitor waits for one to come back first";
  EXPECT_EQ(pool.stats().open, 2u);

  std::int64_t one = 0;
  // The owner passes the limit that stopped the visitor and opens the third connection, which goes
  // back to idle after the read.
  auto scanned = pool.queryRow(owner, "SELECT 1").scan(one);
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(one, 1);
  EXPECT_EQ(pool.stats().open, 3u);
  EXPECT_EQ(pool.stats().idle, 1u) << "the owner's connection is idle again, and still not the visitors'";
  // An idle connection exists, yet handing it out would eat into the reserve.
  EXPECT_FALSE(pool.acquire(visitor));

  // Leaves one of the two unreserved places in use, so a visitor fits in again.
  searching->release();
  auto afterSearch = pool.acquire(visitor);
  EXPECT_TRUE(afterSearch) << "a returned search connection is the visitors' part again";
}

TEST_F(PoolTest, ConnectionKilledByTheServerIsReplacedBeforeReuse) {
  std::int64_t first = 0, second = 0;
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT CONNECTION_ID()").scan(first));
  // With exactly one idle connection, the one about to be killed is also the one the next call
  // would pick.
  ASSERT_EQ(pool_->stats().idle, 1u);
  // A separate pool does the killing; through pool_ the statement would run on the very connection
  // it ends.
  auto killer = mysql::Pool::open({.connect = params_});
  ASSERT_TRUE(killer);
  ASSERT_TRUE((*killer)->exec(ctx_, "KILL CONNECTION ?", {first}));
  ASSERT_TRUE(pool_->queryRow(ctx_, "SELECT CONNECTION_ID()").scan(second));
  // A new connection id shows that the dead one was replaced, and the caller saw no error.
  EXPECT_NE(first, second);
  expect_all_returned();
}

TEST_F(PoolTest, LoginFailuresNameNoPassword) {
  struct Case {
    const char* name;
    mysql::ConnectParams params;
    int code;
  };
  mysql::ConnectParams wrong_password = params_;
  // Contains ':' and '@', as the real password does, so a message that quotes it would be caught
  // by the search below.
  wrong_password.password = "Wr0ng:pass@word";
  mysql::ConnectParams missing_db = params_;
  missing_db.database = "velbrook_no_such_db";
  mysql::ConnectParams closed_port = params_;
  closed_port.port = "1";
  mysql::ConnectParams empty_port = params_;
  empty_port.port = "";
  // Codes 1045 and 1044 are the server's refusals, 2002 is the client failing to connect, and 0
  // marks a case where only the failure itself is checked.
  const Case cases[] = {
      {"wrong password", wrong_password, 1045},
      {"missing database", missing_db, 1044},  // no rights on it; root would see 1049
      {"closed port", closed_port, 2002},
      {"empty port", empty_port, 0},
  };
  for (const Case& c : cases) {
    auto pool = mysql::Pool::open({.connect = c.params});
    ASSERT_TRUE(pool);
    auto pinged = (*pool)->ping(ctx_);
    ASSERT_FALSE(pinged) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(pinged.error().code, c.code) << c.name << ": " << pinged.error().message;
    }
    // Both the password that was tried and the server's real one are looked for; they differ in
    // the wrong-password case.
    EXPECT_EQ(pinged.error().message.find(c.params.password), std::string::npos) << pinged.error().message;
    EXPECT_EQ(pinged.error().message.find(server_->params.password), std::string::npos);
    EXPECT_EQ((*pool)->stats().open, 0u) << c.name;
  }
}

TEST_F(PoolTest, CloseEndsIdleConnectionsNowAndLeasedOnesOnReturn) {
  auto held = pool_->acquire(ctx_);
  ASSERT_TRUE(held);
  // The first connection is leased, so the ping has to open a second one, which is then idle.
  ASSERT_TRUE(pool_->ping(ctx_));
  EXPECT_EQ(pool_->stats().open, 2u);
  pool_->close();
  // Closing the pool ended the idle connection but left the leased one to its holder.
  EXPECT_EQ(pool_->stats().open, 1u);
  EXPECT_EQ(pool_->stats().idle, 0u);
  held->release();
  // A lease returned to a closed pool ends its connection instead of making it idle.
  EXPECT_EQ(pool_->stats().open, 0u);
  auto refused = pool_->ping(ctx_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mysql: pool closed");
}

// ---------------------------------------------------------------------------
// A server restart while the process runs. The shared test server is left
// alone (other test processes may be using it): this starts a private one.

std::string shell_quote(const std::string& text) {
  // Wraps the text in single quotes for the shell. A quote inside closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Sources the script in bash and then runs `commands`, which call its functions; a failed source
// stops the line there. The whole line is quoted once more for the shell that std::system starts,
// so callers must quote their own arguments for bash only. Returns 0 on success.
int run_mariadb_script(const std::string& commands) {
  const std::string script = std::string(VELBROOK_SOURCE_DIR) + "/scripts/mariadb.sh";
  const std::string line = "bash -c " + shell_quote("source " + shell_quote(script) + " && " + commands);
  return std::system(line.c_str());
}

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one. If
  // either call fails, the result stays 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A MariaDB server in a data folder and on a port of its own, so tests may stop or pause it
// without disturbing the shared one. The object owns both the process and the folder, and ends
// them with its scope.
class PrivateServer {
 public:
  // The process id in the folder name keeps test processes running side by side apart: /tmp/db and
  // process 4321 give /tmp/db-restart-4321.
  explicit PrivateServer(const std::string& shared_dir)
      : dir_(shared_dir + "-restart-" + std::to_string(::getpid())), port_(std::to_string(free_loopback_port())) {}
  // The server is stopped before its files are removed. The error_code overload keeps a file
  // system failure from throwing out of the destructor.
  ~PrivateServer() {
    run_mariadb_script("mariadb_stop " + shell_quote(dir_));
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The first start installs a data directory; on a busy machine that has
  // been seen to fail once in a while, so a failed first start is shown and
  // tried once more from an empty folder.
  bool start() {
    if (run_mariadb_script("mariadb_start " + shell_quote(dir_) + " " + port_) == 0) return true;
    // The log lies inside the folder, so it has to be printed before the folder is deleted.
    std::ifstream log(dir_ + "/install.log");
    std::cerr << "first start failed; install.log:\n" << log.rdbuf() << "\n";
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    return run_mariadb_script("mariadb_start " + shell_quote(dir_) + " " + port_) == 0;
  }
  bool stop() { return run_mariadb_script("mariadb_stop " + shell_quote(dir_)) == 0; }
  bool create_db(const mysql::ConnectParams& p) {
    return run_mariadb_script("mariadb_create_db " + shell_quote(dir_) + " " + shell_quote(p.database) + " " +
                              shell_quote(p.user) + " " + shell_quote(p.password)) == 0;
  }
  const std::string& port() const { return port_; }
  // The server's process id, 0 when it is not running.
  pid_t pid() const {
    std::ifstream file(dir_ + "/mysqld.pid");
    // Stays 0 when the file is missing or holds no number.
    pid_t pid = 0;
    file >> pid;
    return pid;
  }

 private:
  std::string dir_;
  std::string port_;
};

TEST(PoolRestart, NextCallAfterServerRestartSucceeds) {
  auto server = mysql_test::test_server_from_env();
  if (!server) GTEST_SKIP() << mysql_test::kNoServer;
  // Declared before the pool, so the pool and its connections are destroyed first and the server
  // is stopped after them.
  PrivateServer own(server->dir);
  ASSERT_TRUE(own.start());
  mysql::ConnectParams params{"restart_user", "r:e@start", "127.0.0.1", own.port(), "restart_db"};
  ASSERT_TRUE(own.create_db(params));

  auto pool = mysql::Pool::open({.connect = params});
  ASSERT_TRUE(pool);
  base::Context ctx;
  // Two idle connections, both of which the restart kills.
  {
    // Holding both leases at once forces two connections; the end of the block returns them as
    // idle.
    auto a = (*pool)->acquire(ctx);
    auto b = (*pool)->acquire(ctx);
    ASSERT_TRUE(a && b);
  }
  ASSERT_EQ((*pool)->stats().idle, 2u);

  ASSERT_TRUE(own.stop());
  ASSERT_TRUE(own.start());

  std::int64_t one = 0;
  // Neither idle connection survived the restart. The pool has to notice that and connect anew
  // without the caller seeing an error.
  auto scanned = (*pool)->queryRow(ctx, "SELECT 1").scan(one);
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(one, 1);
  EXPECT_TRUE((*pool)->ping(ctx));
  // Both dead connections were dropped, and one new connection served the query and the ping.
  EXPECT_EQ((*pool)->stats().open, 1u);
}

// The port of the server a call's connection reached.
std::string servingPort(mysql::Pool& pool) {
  // A failure is returned as text in place of the port, so a failed comparison prints the reason.
  std::string port;
  auto scanned = pool.queryRow(base::Context{}, "SELECT @@port").scan(port);
  return scanned ? port : "error: " + scanned.error().message;
}

// The first server stops and comes back while the shared one serves: the pool
// moves to the shared one, and back to the first only with a return interval.
TEST(PoolRestart, PoolGoesBackToItsFirstServerWhenDueAndRetiresTheOthersConnections) {
  using namespace std::chrono_literals;
  auto server = mysql_test::test_server_from_env();
  if (!server) GTEST_SKIP() << mysql_test::kNoServer;
  PrivateServer own(server->dir);
  ASSERT_TRUE(own.start());
  // Copies user, password and database from the shared server, because a failover entry names only
  // host and port: the same login has to work on both servers.
  mysql::ConnectParams first = server->params;
  first.host = "127.0.0.1";
  first.port = own.port();
  ASSERT_TRUE(own.create_db(first));
  const mysql::Endpoint shared{server->params.host, server->params.port};

  // Runs the same scenario with a return interval and with zero, which means the pool never goes
  // back by itself. Each round leaves the private server running for the next.
  for (const auto returnAfter : {std::chrono::steady_clock::duration{300ms}, std::chrono::steady_clock::duration{}}) {
    SCOPED_TRACE(returnAfter == 0s ? "no return interval" : "return after 300 ms");
    auto pool = mysql::Pool::open({.connect = first, .failover = {shared}, .returnAfter = returnAfter});
    ASSERT_TRUE(pool);
    ASSERT_EQ(servingPort(**pool), own.port());

    ASSERT_TRUE(own.stop());
    ASSERT_EQ(servingPort(**pool), shared.port) << "the shared server takes over";
    // Keeps one connection to the shared server leased, so the next call needs a second one and
    // the pool has two of them when the first server returns.
    auto held = (*pool)->acquire(base::Context{});
    ASSERT_TRUE(held);
    EXPECT_EQ(servingPort(**pool), shared.port) << "the first is still down: the pool stays";
    ASSERT_TRUE(own.start());

    // Longer than the 300 ms interval, so the return is due at the next call.
    std::this_thread::sleep_for(400ms);
    const bool returns = returnAfter > 0s;
    EXPECT_EQ(servingPort(**pool), returns ? own.port() : shared.port);
    held->release();
    EXPECT_EQ(servingPort(**pool), returns ? own.port() : shared.port) << "the one held meanwhile is not reused";
    // After a return, the idle and the released connection to the shared server are both closed,
    // leaving the single new one. Without a return, both stay in the pool.
    EXPECT_EQ((*pool)->stats().open, returns ? 1u : 2u) << "the left server's connections are closed";
  }
}

// Whether every thread of process `pid` has stopped. kill() only queues
// SIGSTOP: on a busy machine a thread already running may still answer a
// query before the signal reaches it.
bool allThreadsStopped(pid_t pid) {
  // Linux lists each thread of a process as a folder here, with its own stat file.
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the thread name, which stands in parentheses and may contain some
    // itself. In "12 (a) b) T 1" the last ')' is the right one, and T is two characters after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
  }
  // If the folder could not be opened, the loop body never ran, and that must not count as
  // stopped.
  return !error;
}

// A paused server (SIGSTOP) accepts connections into its backlog and answers
// nothing: every caller fails within the time limits instead of waiting for
// ever, and once the server runs again nothing is left blocked.
TEST(PoolRestart, PausedServerFailsCallsWithinTheLimitsAndNothingStaysBlocked) {
  using namespace std::chrono_literals;
  auto server = mysql_test::test_server_from_env();
  if (!server) GTEST_SKIP() << mysql_test::kNoServer;
  PrivateServer own(server->dir);
  ASSERT_TRUE(own.start());
  mysql::ConnectParams params{"pause_user", "p:a@use", "127.0.0.1", own.port(), "pause_db"};
  params.connectTimeout = 1s;
  params.readTimeout = 1s;
  params.writeTimeout = 1s;
  ASSERT_TRUE(own.create_db(params));
  mysql::Pool pool({.connect = params, .maxOpen = 4, .maxWait = 500ms});
  base::Context ctx;
  ASSERT_TRUE(pool.ping(ctx));  // one idle connection, which the pause strands mid-statement
  // Guards the kill() calls below: process id 0 would send the signal to the test's own process
  // group.
  ASSERT_GT(own.pid(), 0);

  ASSERT_EQ(::kill(own.pid(), SIGSTOP), 0);
  // Polls for at most 200 times 10 ms, about 2 s, before giving up.
  for (int i = 0; i < 200 && !allThreadsStopped(own.pid()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(allThreadsStopped(own.pid())) << "the server did not stop";
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::future<base::Result<std::int64_t>>> calls;
  // Twelve callers compete for four connections, so some run into the server's silence and others
  // into the pool's 500 ms wait limit.
  for (int i = 0; i < 12; ++i) {
    calls.push_back(std::async(std::launch::async, [&]() -> base::Result<std::int64_t> {
      std::int64_t one = 0;
      if (auto scanned = pool.queryRow(ctx, "SELECT 1").scan(one); !scanned) return base::fail(scanned.error());
      return one;
    }));
  }
  int failed = 0;
  for (auto& call : calls) {
    // Lets the server run again before failing: the futures come from std::async, so their
    // destructors wait for the calls to end.
    if (call.wait_for(10s) != std::future_status::ready) {
      ::kill(own.pid(), SIGCONT);
      FAIL() << "a call still blocked 10 s into the pause";
    }
    if (!call.get()) ++failed;
  }
  EXPECT_EQ(failed, 12);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  // A connection that timed out may still receive a late answer, so it cannot go back to the pool.
  EXPECT_EQ(pool.stats().open, 0u) << "every stranded or half-made connection is closed";

  ASSERT_EQ(::kill(own.pid(), SIGCONT), 0);
  std::int64_t one = 0;
  // The pool must recover by itself, with a new connection and no leftover from the failed calls.
  auto scanned = pool.queryRow(ctx, "SELECT 1").scan(one);
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(one, 1);
  EXPECT_EQ(pool.stats().open, pool.stats().idle);
}

}  // namespace

namespace {

// A loopback port that refuses connections for as long as it lives: bound,
// never listening, so nothing else can take it meanwhile.
class RefusingPort {
 public:
  // With port 0 the kernel picks a free one. Without a listen() call, Linux refuses connections to
  // it at once, so tests need not wait for a timeout.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = std::to_string(ntohs(addr.sin_port));
  }
  // The port stays reserved until here, so the object must outlive every use of its number.
  ~RefusingPort() { ::close(fd_); }
  const std::string& port() const { return port_; }

 private:
  int fd_;
  std::string port_;
};

TEST_F(PoolTest, ServersThatDoNotAnswerAreSkippedInTurn) {
  // Both exist at the same time, so they are sure to have different ports.
  const RefusingPort down, alsoDown;
  mysql::ConnectParams first = params_;
  first.host = "127.0.0.1";
  first.port = down.port();
  const mysql::Endpoint live{params_.host, params_.port};

  // The listed server is down: the next one serves, and keeps serving.
  auto pool = mysql::Pool::open({.connect = first, .failover = {{"127.0.0.1", alsoDown.port()}, live}});
  ASSERT_TRUE(pool);
  // Succeeds only if the pool goes past two refusing servers and reaches the third.
  ASSERT_TRUE((*pool)->ping(ctx_));
  std::vector<mysql::Lease> leases;
  // The leases are held together, so at most one can reuse the ping's connection; the others have
  // to connect anew and must find the live server too.
  for (int i = 0; i < 3; ++i) {
    auto lease = (*pool)->acquire(ctx_);
    ASSERT_TRUE(lease) << lease.error().message;
    leases.push_back(std::move(*lease));
  }

  // None answers: the call fails with a connect error.
  auto none = mysql::Pool::open({.connect = first, .failover = {{"127.0.0.1", alsoDown.port()}}});
  ASSERT_TRUE(none);
  auto pinged = (*none)->ping(ctx_);
  ASSERT_FALSE(pinged);
  EXPECT_NE(pinged.error().message.find("Can't connect"), std::string::npos) << pinged.error().message;
}

}  // namespace
