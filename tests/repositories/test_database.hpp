#pragma once
// The test MariaDB for the repository tests: located through the variables
// that scripts/test-db-env.sh exports, with a database of this process's own
// (so test processes may run at once) holding the tables that the migrations
// of db/migrations make, applied the way the server applies them.
//
// The tables declare title and text NOT NULL, as a real site wants. The
// cases about NULL in those columns relax them on their own fresh tables with
// AllowNull(); every case starts from freshly created tables.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "mysql/pool.hpp"
#include "services/migrate/migrate.hpp"

namespace repositories_test {

inline constexpr const char* kNoServer = "no test database: source scripts/test-db-env.sh to set VELBROOK_TEST_DB_*";

inline std::optional<mysql::ConnectParams> shared_database_from_env() {
  const char* names[] = {"VELBROOK_TEST_DB_USER", "VELBROOK_TEST_DB_PASSWORD", "VELBROOK_TEST_DB_HOST",
                         "VELBROOK_TEST_DB_PORT", "VELBROOK_TEST_DB_NAME"};
  std::string values[5];
  for (int i = 0; i < 5; ++i) {
    const char* value = std::getenv(names[i]);
    if (!value) return std::nullopt;
    values[i] = value;
  }
  return mysql::ConnectParams{values[0], values[1], values[2], values[3], values[4]};
}

inline std::filesystem::path migrations_dir() { return std::filesystem::path(VELBROOK_SOURCE_DIR) / "db/migrations"; }

class TestDatabase {
 public:
  // Empty when the environment names no test server.
  static std::unique_ptr<TestDatabase> open() {
    auto shared = shared_database_from_env();
    if (!shared) return nullptr;
    return std::unique_ptr<TestDatabase>(new TestDatabase(*shared));
  }

  ~TestDatabase() {
    pool_.reset();
    if (own_.database == shared_.database) return;
    auto admin = mysql::Pool::open({.connect = shared_});
    if (admin) (void)(*admin)->exec(base::Context{}, "DROP DATABASE IF EXISTS `" + own_.database + "`");
  }

  const mysql::ConnectParams& params() const { return own_; }
  mysql::Pool& pool() { return *pool_; }

  // Drops every table (the record of applied migrations too) and migrates
  // the empty database; true on success.
  bool reset_tables() { return drop_tables() && migrate::Apply(*pool_, migrations_dir()).has_value(); }

  // Drops every table of this process's database.
  bool drop_tables() {
    auto rows = pool_->query(base::Context{},
                             "SELECT table_name FROM information_schema.tables "
                             "WHERE table_schema = DATABASE()");
    if (!rows) return false;
    std::vector<std::string> tables;
    std::string table;
    while (rows->next()) {
      if (!rows->scan(table)) return false;
      tables.push_back("`" + table + "`");
    }
    for (const std::string& name : tables) {
      if (!run("DROP TABLE IF EXISTS " + name)) return false;
    }
    return true;
  }

  bool run(std::string_view sql, std::initializer_list<mysql::Param> params = {}) {
    return pool_->exec(base::Context{}, sql, params).has_value();
  }

  // Lets `article.<column>` hold NULL in this case's tables.
  bool AllowNull(const std::string& column) {
    return run("ALTER TABLE article MODIFY " + column + (column == "text" ? " MEDIUMTEXT" : " VARCHAR(255)") + " NULL");
  }

 private:
  explicit TestDatabase(mysql::ConnectParams shared) : shared_(shared), own_(shared) {
    const std::string name = shared.database + "_p" + std::to_string(::getpid());
    auto admin = mysql::Pool::open({.connect = shared_});
    if (admin && (*admin)->exec(base::Context{}, "CREATE DATABASE IF NOT EXISTS `" + name + "`")) {
      own_.database = name;
    }
    pool_ = std::move(*mysql::Pool::open({.connect = own_}));
  }

  mysql::ConnectParams shared_;
  mysql::ConnectParams own_;
  std::unique_ptr<mysql::Pool> pool_;
};

// One database per test process, made on first use.
inline TestDatabase* test_database() {
  static std::unique_ptr<TestDatabase> database = TestDatabase::open();
  return database.get();
}

}  // namespace repositories_test
