#pragma once
// A database of this test process's own on the test server
// (VELBROOK_TEST_DB_*), created with the tables of db/migrations (applied as
// the server applies them) and dropped again at the end, so test processes can run at the same time. Statements
// run as they are written, several per call.

#include <string>

namespace testing_support {

class Database {
 public:
  Database();   // creates "<VELBROOK_TEST_DB_NAME>_e2e_<pid>" with the tables
  ~Database();  // drops it
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Runs every statement of `sql`; false (and error()) on the first failure.
  bool exec(const std::string& sql);
  // The first column of the first row of a query, "" when none.
  std::string scalar(const std::string& sql);
  // Drops every table and migrates the empty database.
  bool resetSchema();
  // Applies the pending migrations of db/migrations.
  bool migrate();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace testing_support
