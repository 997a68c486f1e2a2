#pragma once
// A prepared statement that has run: parameters bound, executed, its whole
// result set (if any) received. Every column is bound as text, so numbers and
// date-time values arrive as the server's text and nothing is converted into
// time values. Private to the library; owned by Rows or by one exec call.

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "mysql/connection.hpp"
#include "mysql/error.hpp"
#include "mysql/param.hpp"

namespace mysql {

class Statement {
 public:
  // Prepares, binds and executes; blocks. `prepared` tells whether the failure
  // (if any) came after the server accepted the statement text, i.e. whether
  // the statement may have run.
  static base::Result<std::unique_ptr<Statement>> run(Connection& connection, std::string_view sql,
                                                      std::span<const Param> params, bool& prepared);

  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  std::size_t columnCount() const { return columns_.size(); }
  std::string_view columnName(std::size_t column) const;

  // Moves to the next received row: true on a row, false at the end.
  base::Result<bool> fetch();
  // The current row's column as text; nullopt for NULL.
  std::optional<std::string_view> cell(std::size_t column) const;

  std::uint64_t affectedRows() const;
  std::uint64_t insertId() const;

 private:
  struct Column {
    std::vector<char> buffer;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
  };

  Statement(Connection& connection, MYSQL_STMT* stmt) : connection_(connection), stmt_(stmt) {}
  base::Error error();
  base::Status bindParams(std::span<const Param> params);
  base::Status executeAndStore();
  base::Status bindResults();
  base::Status fetchTruncated();

  Connection& connection_;
  MYSQL_STMT* stmt_;
  MYSQL_RES* metadata_ = nullptr;
  std::vector<std::int64_t> integers_;  // parameter storage the binds point into
  std::vector<MYSQL_BIND> paramBinds_;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> resultBinds_;
};

}  // namespace mysql
