#include "services/db/db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mysql/error.hpp"

#include "test_database.hpp"

namespace {

// Only the database settings matter here.
class fakeEnv final : public interfaces::IEnv {
 public:
  fakeEnv(std::string user, std::string password, std::string host, std::string port, std::string name)
      : user(std::move(user)),
        password(std::move(password)),
        host(std::move(host)),
        port(std::move(port)),
        name(std::move(name)) {}
  const std::string& GetAdminEmail() const override { return empty; }
  const std::string& GetAdminPassword() const override { return empty; }
  const std::string& GetAdminUser() const override { return empty; }
  const std::string& GetAppPort() const override { return empty; }
  const std::string& GetDBHost() const override { return host; }
  const std::string& GetDBName() const override { return name; }
  const std::string& GetDBPassword() const override { return password; }
  const std::string& GetDBPort() const override { return port; }
  const std::string& GetDBUser() const override { return user; }
  const std::string& GetSMTPHost() const override { return empty; }
  const std::string& GetSMTPPassword() const override { return empty; }
  const std::string& GetSMTPPort() const override { return empty; }
  const std::string& GetSMTPUser() const override { return empty; }
  const std::string& GetStaticVersion() const override { return empty; }
  bool IsGAEnabled() const override { return false; }
  const std::string& GetSiteDomain() const override { return empty; }
  const http::LoginThrottleSettings& GetLoginThrottle() const override { return loginThrottle; }
  http::LoginThrottleSettings loginThrottle;
  const std::string& GetCacheCheckMS() const override { return empty; }
  const std::string& GetDBMaxOpen() const override { return maxOpen; }
  const std::string& GetDBWaitTimeout() const override { return waitTimeout; }
  const std::string& GetDBReadTimeout() const override { return readTimeout; }
  const std::string& GetDBAdminReserve() const override { return adminReserve; }
  const std::string& GetDBSearchShare() const override { return searchShare; }
  const std::string& GetDBTls() const override { return tls; }
  const std::string& GetDBTlsCa() const override { return tlsCa; }

  std::string maxOpen, waitTimeout, readTimeout, adminReserve, searchShare, tls, tlsCa;

  std::size_t GetMediaCacheBytes() const override { return 0; }

 private:
  std::string user, password, host, port, name, empty;
};

fakeEnv envFor(const mysql::ConnectParams& p) { return fakeEnv(p.user, p.password, p.host, p.port, p.database); }

TEST(DBInit, ConnectsAndKeepsThePingsConnectionIdle) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  // The test password holds ":" and "@": it must reach the server unchanged.
  auto pool = db::Init(envFor(*shared));
  ASSERT_TRUE(pool) << pool.error().message;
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
    fakeEnv env;
    int code;  // 0: whatever the client says
  };
  const Case cases[] = {
      {"wrong password", fakeEnv(shared->user, secret, shared->host, shared->port, shared->database), 1045},
      {"missing database", fakeEnv(shared->user, shared->password, shared->host, shared->port, "velbrook_none"), 1044},
      {"nothing listens", fakeEnv(shared->user, secret, shared->host, "1", shared->database), 2002},
      {"empty port", fakeEnv(shared->user, secret, shared->host, "", shared->database), 0},
      {"every setting empty", fakeEnv("", "", "", "", ""), 0},
      {"untrimmed host", fakeEnv(shared->user, secret, " " + shared->host, shared->port, shared->database), 0},
  };
  for (const Case& c : cases) {
    auto pool = db::Init(c.env);
    ASSERT_FALSE(pool) << c.name;
    EXPECT_FALSE(pool.error().message.empty()) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(pool.error().code, c.code) << c.name << ": " << pool.error().message;
    }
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
  const Case cases[] = {
      {"", true, "", 0},
      {"off", true, "", 0},
      {"required", false, "offers no TLS", 2026},
      {"verify", false, "SSL", 2026},
      {"always", false, "DB_TLS: always is none of off, required, verify", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tls);
    fakeEnv env = envFor(*shared);
    env.tls = c.tls;
    env.tlsCa = "/nonexistent/ca.pem";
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
  fakeEnv env = envFor(*shared);
  env.maxOpen = "1";
  env.waitTimeout = "0.2";
  env.readTimeout = "1";
  auto pool = db::Init(env);
  ASSERT_TRUE(pool) << pool.error().message;
  auto held = (*pool)->acquire(base::Context{});
  ASSERT_TRUE(held);
  auto refused = (*pool)->acquire(base::Context{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mysql: no free connection for visitors within 200 ms (1 open)");
  held->release();
  // The read limit ends a statement that keeps the server silent for longer.
  auto slow = (*pool)->exec(base::Context{}, "DO SLEEP(3)");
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
    held.push_back(std::move(*lease));
  }
  auto refused = pool.acquire(visitor);
  ASSERT_FALSE(refused) << "visitors hold " << visitors;
  EXPECT_EQ(mysql::kindOf(refused.error()), mysql::ErrorKind::busy) << refused.error().message;
  auto owner = pool.acquire(visitor.withLane(base::Lane::owner));
  EXPECT_TRUE(owner) << owner.error().message;
}

TEST(DBInit, TheAdminsReserveFromTheSettingsOrAPartOfTheCap) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  fakeEnv env = envFor(*shared);
  env.maxOpen = "16";
  env.waitTimeout = "0.2";
  auto byDefault = db::Init(env);
  ASSERT_TRUE(byDefault) << byDefault.error().message;
  expectOwnerServedPast(**byDefault, 15);

  env.maxOpen = "4";
  env.adminReserve = "2";
  auto set = db::Init(env);
  ASSERT_TRUE(set) << set.error().message;
  expectOwnerServedPast(**set, 2);

  env.adminReserve = "4";
  auto none = db::Init(env);
  ASSERT_FALSE(none) << "a reserve that leaves visitors nothing";
  EXPECT_EQ(none.error().message, "DB_ADMIN_RESERVE, DB_MAX_OPEN: mysql: owner_reserve (4) must be below max_open (4)");
}

TEST(DBInit, MistypedLimitStopsTheStart) {
  auto shared = repositories_test::shared_database_from_env();
  if (!shared) GTEST_SKIP() << repositories_test::kNoServer;
  fakeEnv env = envFor(*shared);
  env.waitTimeout = "5 s";
  auto pool = db::Init(env);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message, "DB_WAIT_TIMEOUT=5 s: expected a number of seconds such as 30 or 0.5");
}

}  // namespace
