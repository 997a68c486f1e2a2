#pragma once
// The rows of a statement that returned a result set, read one at a time:
//
//   auto rows = pool.query(ctx, "SELECT id, name FROM t WHERE x = ?", {x});
//   if (!rows) return base::fail(rows.error());
//   while (rows->next()) {
//     if (auto scanned = rows->scan(id, name); !scanned) return base::fail(scanned.error());
//   }
//   if (auto done = rows->err(); !done) return base::fail(done.error());
//
// Every column arrives as text and is converted when scanned; date and time
// columns stay text ("2024-05-01 10:30:00"). The statement and the borrowed
// connection are released when the rows are exhausted, on close(), or when
// the object is destroyed, whichever comes first. Not thread-safe. Every call
// works on rows already received and does not block on the server.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/error.hpp"
#include "mysql/lease.hpp"

namespace mysql {

class Statement;

class Rows {
 public:
  // Without a lease the statement runs on a connection its caller keeps.
  Rows(base::Context ctx, std::optional<Lease> lease, std::unique_ptr<Statement> statement);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Moves to the next row. False when there are no more rows, when reading
  // failed or when the context was cancelled; err() tells which.
  bool next();

  // Reads the current row's columns, in order, into the targets; their count
  // must equal the column count. Targets: std::int64_t, bool (0 or 1 only),
  // std::string (NULL fails), std::optional<std::string> (NULL is nullopt).
  // On failure the targets read so far keep their new values.
  template <class... Targets>
  base::Status scan(Targets&... targets) {
    if (auto counted = checkTargetCount(sizeof...(Targets)); !counted) return counted;
    std::size_t column = 0;
    base::Status status;
    ((status = status ? scanColumn(column++, targets) : status), ...);
    return status;
  }

  // The error that ended the iteration, success when the rows simply ran out.
  base::Status err() const;

  // Releases the statement and the connection now; next() then returns false.
  void close();

  std::size_t columnCount() const;

 private:
  base::Status checkTargetCount(std::size_t count) const;
  base::Status scanColumn(std::size_t column, std::int64_t& target);
  base::Status scanColumn(std::size_t column, bool& target);
  base::Status scanColumn(std::size_t column, std::string& target);
  base::Status scanColumn(std::size_t column, std::optional<std::string>& target);
  std::optional<std::string_view> cell(std::size_t column) const;
  std::string describe(std::size_t column) const;

  base::Context ctx_;
  std::optional<Lease> lease_;  // declared before statement_: the statement goes first
  std::unique_ptr<Statement> statement_;
  std::size_t columns_ = 0;
  bool onRow_ = false;
  base::Status err_;
};

// The outcome of a single-row read, to be scanned once. Precedence of what
// scan() reports: the statement's own failure, then NoRows, then a failure to
// read or convert a column. The connection is released by scan() or when the
// object is destroyed.
class Row {
 public:
  explicit Row(base::Result<Rows> rows) : rows_(std::move(rows)) {}

  template <class... Targets>
  base::Status scan(Targets&... targets) {
    if (!rows_) return base::fail(rows_.error());
    if (!rows_->next()) {
      base::Status done = rows_->err();
      rows_->close();
      if (!done) return done;
      return base::fail(kNoRows);
    }
    base::Status scanned = rows_->scan(targets...);
    rows_->close();
    return scanned;
  }

 private:
  base::Result<Rows> rows_;
};

}  // namespace mysql
