#pragma once
// Direct access to the test database (VELBROOK_TEST_DB_*) for fixtures:
// statements run as they are written, several per call.

#include <string>

namespace testing_support {

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Runs every statement of `sql`; false (and error()) on the first failure.
  bool exec(const std::string& sql);
  // The first column of the first row of a query, "" when none.
  std::string scalar(const std::string& sql);
  // Drops and recreates the schema from db/schema.sql.
  bool resetSchema();

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace testing_support
