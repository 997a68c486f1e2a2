#pragma once
// Where the test MariaDB is, from the environment that scripts/test-db-env.sh
// exports, plus a database of this test process's own, so that test processes
// running at once never see each other's tables.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "mysql/pool.hpp"

namespace mysql_test {

struct TestServer {
  mysql::ConnectParams params;  // database: the shared test database
  std::string dir;              // the private server's directory
};

inline std::optional<TestServer> test_server_from_env() {
  const char* names[] = {"VELBROOK_TEST_DB_HOST",     "VELBROOK_TEST_DB_PORT", "VELBROOK_TEST_DB_USER",
                         "VELBROOK_TEST_DB_PASSWORD", "VELBROOK_TEST_DB_NAME", "VELBROOK_TEST_DB_DIR"};
  std::string values[6];
  for (int i = 0; i < 6; ++i) {
    const char* value = std::getenv(names[i]);
    if (!value) return std::nullopt;
    values[i] = value;
  }
  return TestServer{{values[2], values[3], values[0], values[1], values[4]}, values[5]};
}

inline constexpr const char* kNoServer = "no test database: source scripts/test-db-env.sh to set VELBROOK_TEST_DB_*";

// Creates `<test database>_p<pid>` when the user may, else falls back to the
// shared test database (fine when test processes run one at a time).
inline mysql::ConnectParams own_database(const TestServer& server) {
  auto admin = mysql::Pool::open({.connect = server.params});
  mysql::ConnectParams params = server.params;
  const std::string name = server.params.database + "_p" + std::to_string(::getpid());
  if (!admin) return params;
  auto made = (*admin)->exec(base::Context{}, "CREATE DATABASE IF NOT EXISTS `" + name + "`");
  if (made) params.database = name;
  return params;
}

inline void drop_own_database(const TestServer& server, const mysql::ConnectParams& params) {
  if (params.database == server.params.database) return;
  auto admin = mysql::Pool::open({.connect = server.params});
  if (admin) (void)(*admin)->exec(base::Context{}, "DROP DATABASE IF EXISTS `" + params.database + "`");
}

}  // namespace mysql_test
