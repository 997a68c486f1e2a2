/*
 * Drives one prepared statement through the MySQL C API, from preparation to reading its rows as
 * text. run() prepares, binds parameters, executes, stores the result and binds column buffers, in
 * that order; fetch() then fills those buffers and cell() gives views into them. The library keeps
 * raw pointers into this object's vectors, so they must not reallocate while bound, unless the
 * binds are renewed as fetchTruncated() does. Failures pass through error(), which also marks the
 * connection broken when the error code calls for it.
 */
#include "statement.hpp"

#include <algorithm>
#include <string>

#include "base/blocking_wait.hpp"
#include "mysql/error.hpp"

namespace mysql {
namespace {

// First buffer size of a column; a longer value grows its buffer once.
constexpr std::size_t kInitialColumnBuffer = 64;
// Ceiling for the size taken from the result's measured maximum, so one huge
// value cannot make every column of every row allocate that much up front.
constexpr std::size_t kMaxPresizedColumnBuffer = 1 << 20;

}  // namespace

base::Result<std::unique_ptr<Statement>> Statement::run(Connection& connection, std::string_view sql,
                                                        std::span<const Param> params, bool& prepared) {
  prepared = false;
  base::announceBlockingWait();
  MYSQL_STMT* stmt = mysql_stmt_init(connection.native());
  if (!stmt) return base::fail(connection.lastError());
  // Ownership is taken before anything can fail, so every early return below closes the handle.
  // The error is read while the statement still exists, because closing it would discard the
  // message.
  std::unique_ptr<Statement> statement(new Statement(connection, stmt));
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) return base::fail(statement->error());
  // Set before the parameters are bound, so a wrong argument count is also reported with prepared
  // true.
  prepared = true;
  if (auto bound = statement->bindParams(params); !bound) return base::fail(bound.error());
  if (auto executed = statement->executeAndStore(); !executed) return base::fail(executed.error());
  if (auto bound = statement->bindResults(); !bound) return base::fail(bound.error());
  return statement;
}

Statement::~Statement() {
  if (metadata_) mysql_free_result(metadata_);
  mysql_stmt_close(stmt_);
}

// Must be called before another call on the handle replaces its error. When the handle carries no
// error number, the connection's last error is used instead.
base::Error Statement::error() {
  const int code = static_cast<int>(mysql_stmt_errno(stmt_));
  if (code == 0) return connection_.lastError();
  if (retiresConnection(code)) connection_.markBroken();
  return numberedError(
      code, "Error " + std::to_string(code) + " (" + mysql_stmt_sqlstate(stmt_) + "): " + mysql_stmt_error(stmt_));
}

base::Status Statement::bindParams(std::span<const Param> params) {
  const unsigned long expected = mysql_stmt_param_count(stmt_);
  // The bind array carries no length to the library, which reads one entry per placeholder; a
  // shorter array would be read past its end.
  if (expected != params.size()) {
    return base::fail("sql: expected " + std::to_string(expected) + " arguments, got " + std::to_string(params.size()));
  }
  if (params.empty()) return {};
  // Sized in full before any address is taken: growing it inside the loop would move the integers
  // and leave earlier binds dangling.
  integers_.resize(params.size());
  paramBinds_.assign(params.size(), MYSQL_BIND{});
  for (std::size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& bind = paramBinds_[i];
    if (params[i].isInteger()) {
      integers_[i] = params[i].integer();
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &integers_[i];
    } else {
      std::string_view text = params[i].text();
      bind.buffer_type = MYSQL_TYPE_STRING;
      // Text is not copied, so the caller's parameters must stay alive until execution ends, as
      // they do within run(). The cast only satisfies the field's type; the library reads input
      // buffers without writing them.
      bind.buffer = const_cast<char*>(text.data());
      bind.buffer_length = text.size();
    }
  }
  if (mysql_stmt_bind_param(stmt_, paramBinds_.data()) != 0) return base::fail(error());
  return {};
}

base::Status Statement::executeAndStore() {
  if (mysql_stmt_execute(stmt_) != 0) return base::fail(error());
  metadata_ = mysql_stmt_result_metadata(stmt_);
  if (!metadata_) return {};  // no result set
  const my_bool measure = 1;
  // Has to be set before the result is stored, because the longest value of each column is
  // measured during storing. bindResults() takes its buffer sizes from that measure.
  mysql_stmt_attr_set(stmt_, STMT_ATTR_UPDATE_MAX_LENGTH, &measure);
  // Receiving the whole result at once frees the server side before the first
  // row is read; the lists we read are small.
  if (mysql_stmt_store_result(stmt_) != 0) return base::fail(error());
  return {};
}

base::Status Statement::bindResults() {
  if (!metadata_) return {};
  const unsigned count = mysql_num_fields(metadata_);
  MYSQL_FIELD* fields = mysql_fetch_fields(metadata_);
  // Given its final size before the loop, since the binds hold the addresses of each column's
  // length and flags.
  columns_.resize(count);
  resultBinds_.assign(count, MYSQL_BIND{});
  for (unsigned i = 0; i < count; ++i) {
    Column& column = columns_[i];
    // A measured maximum of 10 gives 65 bytes, 5000 gives 5001, and 3000000 gives 1048577; a value
    // above that is completed by fetchTruncated().
    column.buffer.resize(std::clamp<std::size_t>(fields[i].max_length, kInitialColumnBuffer, kMaxPresizedColumnBuffer) +
                         1);
    MYSQL_BIND& bind = resultBinds_[i];
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = column.buffer.data();
    bind.buffer_length = column.buffer.size();
    bind.length = &column.length;
    bind.is_null = &column.isNull;
    bind.error = &column.error;
  }
  if (mysql_stmt_bind_result(stmt_, resultBinds_.data()) != 0) return base::fail(error());
  return {};
}

std::string_view Statement::columnName(std::size_t column) const {
  MYSQL_FIELD* fields = mysql_fetch_fields(metadata_);
  return {fields[column].name, fields[column].name_length};
}

// A statement without a result set reports the end at once. A truncated row is not an error here:
// it falls through to fetchTruncated(), which finds the short columns by their lengths.
base::Result<bool> Statement::fetch() {
  if (!metadata_) return false;
  const int fetched = mysql_stmt_fetch(stmt_);
  if (fetched == MYSQL_NO_DATA) return false;
  if (fetched == 1) return base::fail(error());
  if (auto completed = fetchTruncated(); !completed) return base::fail(completed.error());
  return true;
}

// Reads again, into a grown buffer, every column of the current row that did
// not fit, and keeps the grown buffers bound for the rows that follow.
base::Status Statement::fetchTruncated() {
  bool rebind = false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    // The length is the value's full size even when the buffer received only part of it, so
    // comparing the two reveals a cut value.
    if (column.isNull || column.length <= column.buffer.size()) continue;
    column.buffer.resize(column.length + 1);
    MYSQL_BIND& bind = resultBinds_[i];
    bind.buffer = column.buffer.data();
    bind.buffer_length = column.buffer.size();
    // Offset 0 reads the column again from its first byte. A value of 2000000 bytes that met a
    // 1048577-byte buffer is now read whole into 2000001.
    if (mysql_stmt_fetch_column(stmt_, &bind, static_cast<unsigned>(i), 0) != 0) return base::fail(error());
    rebind = true;
  }
  // Growing a buffer freed the old one, while the statement still has the old address bound;
  // without this the next fetch would write into freed memory.
  if (rebind && mysql_stmt_bind_result(stmt_, resultBinds_.data()) != 0) return base::fail(error());
  return {};
}

std::optional<std::string_view> Statement::cell(std::size_t column) const {
  const Column& c = columns_[column];
  if (c.isNull) return std::nullopt;
  // The length bounds the view, so bytes left in the buffer by a longer value of an earlier row do
  // not show. The view lasts until the next fetch.
  return std::string_view(c.buffer.data(), c.length);
}

std::uint64_t Statement::affectedRows() const { return mysql_stmt_affected_rows(stmt_); }
std::uint64_t Statement::insertId() const { return mysql_stmt_insert_id(stmt_); }

}  // namespace mysql
