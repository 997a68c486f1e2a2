/*
 * Gives a test process a MySQL database of its own and runs SQL in it. The constructor connects,
 * creates the database, selects it and has the migrations applied; the destructor drops it. All
 * statements share one connection, and a null handle marks a failed construction, after which exec
 * and scalar refuse to work. Migrations go through a separate pool built from the same environment
 * variables. Except in scalar, a failure leaves its text in error_.
 */
#include "database.hpp"

#include <mysql.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "mysql/pool.hpp"
#include "services/migrate/migrate.hpp"

namespace testing_support {
namespace {
MYSQL* db(void* h) { return static_cast<MYSQL*>(h); }
// The fallback serves only an unset variable; one set to nothing yields "".
const char* envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}
}  // namespace

Database::Database() {
  MYSQL* h = mysql_init(nullptr);
  const unsigned port = static_cast<unsigned>(std::atoi(envOr("VELBROOK_TEST_DB_PORT", "0")));
  // No database is named because it does not exist yet. CLIENT_MULTI_STATEMENTS is what lets exec
  // take several statements in one text.
  if (!mysql_real_connect(h, envOr("VELBROOK_TEST_DB_HOST", "127.0.0.1"), envOr("VELBROOK_TEST_DB_USER", ""),
                          envOr("VELBROOK_TEST_DB_PASSWORD", ""), nullptr, port, nullptr, CLIENT_MULTI_STATEMENTS)) {
    // Copied before the close, since the message belongs to the handle.
    error_ = mysql_error(h);
    mysql_close(h);
    return;
  }
  mysql_set_character_set(h, "utf8mb4");
  // Must be set before the exec below, which returns false on a null handle.
  handle_ = h;
  name_ = std::string(envOr("VELBROOK_TEST_DB_NAME", "velbrook_test")) + "_e2e_" + std::to_string(::getpid());
  // The drop clears what an earlier process with the same pid may have left. USE makes the new
  // database the one DATABASE() names in resetSchema.
  if (!exec("DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ + "; USE " + name_) || !resetSchema()) {
    mysql_close(h);
    handle_ = nullptr;
  }
}

Database::~Database() {
  if (!handle_) return;
  exec("DROP DATABASE IF EXISTS " + name_);
  mysql_close(db(handle_));
}

bool Database::exec(const std::string& sql) {
  if (!handle_) return false;
  if (mysql_real_query(db(handle_), sql.data(), sql.size()) != 0) {
    error_ = mysql_error(db(handle_));
    return false;
  }
  // Drain every result of a multi-statement text.
  do {
    // Statements without a result set give null here and need no freeing.
    if (MYSQL_RES* r = mysql_store_result(db(handle_))) mysql_free_result(r);
  } while (mysql_next_result(db(handle_)) == 0);
  // mysql_next_result ends the loop both when no result is left and when a later statement fails;
  // only the error number tells them apart.
  if (mysql_errno(db(handle_)) != 0) {
    error_ = mysql_error(db(handle_));
    return false;
  }
  return true;
}

// A failed query, no rows and SQL NULL all give "", and error_ stays as it was. Pass a single
// statement: further results would not be drained and would block the next query.
std::string Database::scalar(const std::string& sql) {
  if (!handle_ || mysql_real_query(db(handle_), sql.data(), sql.size()) != 0) return "";
  MYSQL_RES* r = mysql_store_result(db(handle_));
  if (!r) return "";
  std::string value;
  if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) value = row[0];
  mysql_free_result(r);
  return value;
}

bool Database::resetSchema() {
  // Names are collected first because the connection cannot run a DROP while a result is still
  // being read.
  std::vector<std::string> tables;
  const std::string list = "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()";
  if (mysql_real_query(db(handle_), list.data(), list.size()) != 0) {
    error_ = mysql_error(db(handle_));
    return false;
  }
  if (MYSQL_RES* r = mysql_store_result(db(handle_))) {
    while (MYSQL_ROW row = mysql_fetch_row(r)) tables.push_back(row[0]);
    mysql_free_result(r);
  }
  for (const std::string& table : tables) {
    if (!exec("DROP TABLE IF EXISTS `" + table + "`")) return false;
  }
  return migrate();
}

bool Database::migrate() {
  mysql::Pool pool(
      {.connect = {envOr("VELBROOK_TEST_DB_USER", ""), envOr("VELBROOK_TEST_DB_PASSWORD", ""),
                   envOr("VELBROOK_TEST_DB_HOST", "127.0.0.1"), envOr("VELBROOK_TEST_DB_PORT", "0"), name_}});
  if (auto migrated = migrate::Apply(pool, std::filesystem::path(VELBROOK_SOURCE_DIR) / "db/migrations"); !migrated) {
    error_ = migrated.error().message;
    return false;
  }
  return true;
}

}  // namespace testing_support
