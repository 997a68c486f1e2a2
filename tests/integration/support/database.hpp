#pragma once
// A database of this test process's own on the test server
// (VELBROOK_TEST_DB_*), created with the schema of db/schema.sql and dropped
// again at the end, so test processes can run at the same time. Statements
// run as they are written, several per call.

#include <string>

namespace testing_support {

class Database {
 public:
  Database();  // creates "<VELBROOK_TEST_DB_NAME>_<pid>" with the schema
  ~Database();  // drops it
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Runs every statement of `sql`; false (and error()) on the first failure.
  bool exec(const std::string& sql);
  // The first column of the first row of a query, "" when none.
  std::string scalar(const std::string& sql);
  // Drops and recreates the tables from db/schema.sql.
  bool resetSchema();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace testing_support
