#pragma once
// The fixture the end-to-end tests share: the built server in a site tree of
// its own, over a database of this test process's own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace testing_support {

class BlogTest : public testing::Test {
 protected:
  // Skips the test without a test database; otherwise makes the database and
  // loads `fixtureSql` into it. Callers return when IsSkipped() or
  // HasFatalFailure() says so.
  void prepareDatabase(const char* fixtureSql) {
    if (!haveTestDatabase()) GTEST_SKIP() << "VELBROOK_TEST_DB_* not set (run scripts/test.sh)";
    db = std::make_unique<Database>();
    ASSERT_TRUE(db->ok()) << db->error();
    ASSERT_TRUE(db->exec(fixtureSql)) << db->error();
    port = freePort();
  }

  // Writes the settings (envFor plus `extraEnv`) and starts the server. A
  // port found free can still be taken before the server binds it (test
  // processes run at once): then another one is tried.
  void startServer(const std::string& extraEnv = "") {
    for (int attempt = 0;; ++attempt) {
      site.writeEnv(envFor(port, db->name(), extraEnv));
      server = std::make_unique<ServerProcess>(site);
      if (server->waitForPort(port)) return;
      if (attempt == 4 || server->err().find("Address already in use") == std::string::npos) break;
      port = freePort();
    }
    FAIL() << server->err();
  }

  // GET of `target` on the started server; an empty Response (and a failed
  // expectation) when nothing answered.
  Response page(const std::string& target) {
    auto r = get(port, target);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(Response{});
  }

  Site site;
  std::unique_ptr<Database> db;
  std::unique_ptr<ServerProcess> server;
  unsigned short port = 0;
};

// Settings that send failure mail to a test SMTP peer on `peerPort`.
inline std::string mailSettings(const std::string& peerPort, const std::string& user, const std::string& password,
                                const std::string& adminEmail) {
  return "SMTP_HOST=127.0.0.1\nSMTP_PORT=" + peerPort + "\nSMTP_USER=" + user + "\nSMTP_PASSWORD=" + password +
         "\nADMIN_EMAIL=" + adminEmail + "\n";
}

}  // namespace testing_support
