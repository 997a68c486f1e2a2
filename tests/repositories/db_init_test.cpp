/*
 * Opens connection pools through db::Init from settings built on the shared test server's
 * parameters. The tests check that a good setup leaves one idle connection, that bad settings come
 * back as errors without the password, that TLS modes are honoured, and that limits and the
 * owner's reserve take effect. Each test skips itself when no server is configured. Cases change
 * one or a few settings at a time, so an outcome can be traced to them.
 */
#include "services/db/db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mysql/error.hpp"

#include "test_database.hpp"

namespace {

// Only the database settings matter here.
env::Settings dbSettings(std::string user, std::string password, std::string host, std::string port, std::string name) {
  // Settings that are not passed in keep the defaults of env::Settings.
  env::Settings settings;
  settings.DBUser = std::move(user);
  settings.DBPassword = std::move(password);
  settings.DBHost = std::move(host);
  // An empty port leaves DBPort at its default, since std::stoul throws on an empty string.
  if (!port.empty()) settings.DBPort = std::stoul(port);
  settings.DBName = std::move(name);
  return settings;
}

env::Settings envFor(const mysql::ConnectParams& p) {
  return dbSettings(p.user, p.password, p.host, p.port, p.database);
}

TEST(DBInit, ConnectsAndKeepsThePingsConnectionIdle) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  // The test password holds ":" and "@": it must reach the server unchanged.
  auto pool = db::Init(envFor(*shared));
  ASSERT_TRUE(pool) << pool.error().message;
  // Init must have opened one connection to try the server and put it back, so the first query can
  // reuse it.
  EXPECT_EQ((*pool)->stats().open, 1u);
  EXPECT_EQ((*pool)->stats().idle, 1u);
  std::string database;
  ASSERT_TRUE((*pool)->queryRow(base::Context{}, "SELECT DATABASE()").scan(database));
  EXPECT_EQ(database, shared->database);
}

TEST(DBInit, FailuresCarryTheClientsTextWithoutThePassword) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  const std::string secret = "Wr0ng:s3cret@pass";
  struct Case {
    const char* name;
    env::Settings env;
    int code;  // 0: whatever the client says
  };
  // The numbers are the client's or server's own error codes. A missing database gives 1044,
  // access denied, because the server does not tell a user without rights on that name whether it
  // exists.
  const Case cases[] = {
      {"wrong password", dbSettings(shared->user, secret, shared->host, shared->port, shared->database), 1045},
      {"missing database", dbSettings(shared->user, shared->password, shared->host, shared->port, "velbrook_none"),
       1044},
      {"nothing listens", dbSettings(shared->user, secret, shared->host, "1", shared->database), 2002},
      {"empty port", dbSettings(shared->user, secret, shared->host, "", shared->database), 0},
      {"every setting empty", dbSettings("", "", "", "", ""), 0},
      {"untrimmed host", dbSettings(shared->user, secret, " " + shared->host, shared->port, shared->database), 0},
  };
  for (const Case& c : cases) {
    auto pool = db::Init(c.env);
    ASSERT_FALSE(pool) << c.name;
    EXPECT_FALSE(pool.error().message.empty()) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(pool.error().code, c.code) << c.name << ": " << pool.error().message;
    }
    // Both passwords are searched for because some cases log in with the wrong one and another
    // with the real one.
    EXPECT_EQ(pool.error().message.find(secret), std::string::npos) << pool.error().message;
    EXPECT_EQ(pool.error().message.find(shared->password), std::string::npos) << pool.error().message;
  }
}

// The test server offers no TLS: beyond "off" it must be refused, never
// spoken to in the clear.
TEST(DBInit, TlsBeyondOffRefusesAServerWithoutIt) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  struct Case {
    const char* tls;
    bool connects;
    const char* error;  // a part of the error text
    int code;
  };
  // An empty value behaves like "off". The unknown word "always" is turned down as a setting, so
  // its error has code 0, while the refused TLS modes carry the client's 2026.
  const Case cases[] = {
      {"", true, "", 0},
      {"off", true, "", 0},
      {"required", false, "offers no TLS", 2026},
      {"verify", false, "SSL", 2026},
      {"always", false, "DB_TLS: always is none of off, required, verify", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tls);
    env::Settings env = envFor(*shared);
    env.DBTls = c.tls;
    // Set for all cases, so the first two also show that a CA path naming no file does not matter
    // while TLS is off.
    env.DBTlsCa = "/nonexistent/ca.pem";
    auto pool = db::Init(env);
    EXPECT_EQ(bool(pool), c.connects) << (pool ? "" : pool.error().message);
    if (pool) continue;
    EXPECT_NE(pool.error().message.find(c.error), std::string::npos) << pool.error().message;
    EXPECT_EQ(pool.error().code, c.code) << pool.error().message;
  }
}

TEST(DBInit, LimitsFromTheSettingsBoundThePool) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  env::Settings env = envFor(*shared);
  // With a cap of one, the first lease takes the only connection and the second acquire must wait
  // out the 200 ms and fail.
  env.DBMaxOpen = 1;
  env.DBWaitTimeout = std::chrono::milliseconds(200);
  env.DBReadTimeout = std::chrono::seconds(1);
  auto pool = db::Init(env);
  ASSERT_TRUE(pool) << pool.error().message;
  auto held = (*pool)->acquire(base::Context{});
  ASSERT_TRUE(held);
  auto refused = (*pool)->acquire(base::Context{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mysql: no free connection for visitors within 200 ms (1 open)");
  // The slow statement needs this connection; without the release it would fail for lack of a free
  // one and never reach the read limit.
  held->release();
  // The read limit ends a statement that keeps the server silent for longer.
  auto slow = (*pool)->exec(base::Context{}, "DO SLEEP(3)");
  // The statement sleeps for 3 s against a read limit of 1 s, so the client gives up and reports
  // 2013, a lost connection.
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().code, 2013) << slow.error().message;
}

// Holds `visitors` connections as a visitor, then: one more visitor is
// refused as busy and the owner still gets one.
void expectOwnerServedPast(mysql::Pool& pool, std::size_t visitors) {
  const base::Context visitor;
  std::vector<mysql::Lease> held;
  for (std::size_t i = 0; i < visitors; ++i) {
    auto lease = pool.acquire(visitor);
    ASSERT_TRUE(lease) << i << ": " << lease.error().message;
    // The leases stay in the vector so that their connections remain taken until the function
    // ends.
    held.push_back(std::move(*lease));
  }
  auto refused = pool.acquire(visitor);
  ASSERT_FALSE(refused) << "visitors hold " << visitors;
  EXPECT_EQ(mysql::kindOf(refused.error()), mysql::ErrorKind::busy) << refused.error().message;
  // Same context apart from the lane, so the lane alone decides that this request may use the
  // reserve.
  auto owner = pool.acquire(visitor.withLane(base::Lane::owner));
  EXPECT_TRUE(owner) << owner.error().message;
}

TEST(DBInit, TheAdminsReserveFromTheSettingsOrAPartOfTheCap) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  env::Settings env = envFor(*shared);
  env.DBMaxOpen = 16;
  env.DBWaitTimeout = std::chrono::milliseconds(200);
  auto byDefault = db::Init(env);
  ASSERT_TRUE(byDefault) << byDefault.error().message;
  // No reserve is set here, yet of 16 connections visitors get 15, so one is kept for the owner by
  // default.
  expectOwnerServedPast(**byDefault, 15);

  env.DBMaxOpen = 4;
  env.DBAdminReserve = 2;
  auto set = db::Init(env);
  ASSERT_TRUE(set) << set.error().message;
  // With a cap of 4 and a reserve of 2, visitors may hold 4 - 2 = 2 connections.
  expectOwnerServedPast(**set, 2);

  // A reserve equal to the cap would leave visitors 4 - 4 = 0 connections, so Init must refuse the
  // settings and name both of them in the error.
  env.DBAdminReserve = 4;
  auto none = db::Init(env);
  ASSERT_FALSE(none) << "a reserve that leaves visitors nothing";
  EXPECT_EQ(none.error().message, "DB_ADMIN_RESERVE, DB_MAX_OPEN: mysql: owner_reserve (4) must be below max_open (4)");
}

}  // namespace
