/*
 * Walks a received result row by row and converts its text cells into typed targets. A Rows holds
 * the statement and, when given one, the lease on its connection; next() gives both up as soon as
 * the rows end or fail, and err() then tells which it was. Cells can be read only between a next()
 * that returned true and the following next() or close().
 */
#include "mysql/rows.hpp"

#include <charconv>
#include <string>

#include "statement.hpp"

namespace mysql {

Rows::Rows(base::Context ctx, std::optional<Lease> lease, std::unique_ptr<Statement> statement)
    : ctx_(std::move(ctx)), lease_(std::move(lease)), statement_(std::move(statement)) {
  columns_ = statement_->columnCount();
}

Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&& other) noexcept {
  if (this == &other) return *this;
  close();  // our statement must go before our connection is given back
  ctx_ = std::move(other.ctx_);
  lease_ = std::move(other.lease_);
  // A moved-from optional still holds a value, so without this reset the other object's close()
  // would call release() on the emptied lease.
  other.lease_.reset();
  statement_ = std::move(other.statement_);
  columns_ = other.columns_;
  onRow_ = other.onRow_;
  err_ = std::move(other.err_);
  other.onRow_ = false;
  return *this;
}
Rows::~Rows() { close(); }

bool Rows::next() {
  onRow_ = false;
  if (!statement_) return false;
  // Checked before every fetch, so a long loop over rows stops once the context ends; the reason
  // stays in err_.
  if (auto live = ctx_.check(); !live) {
    err_ = live;
    close();
    return false;
  }
  auto fetched = statement_->fetch();
  if (!fetched) err_ = base::fail(fetched.error());
  // The end of the rows and a failed fetch both close here, which returns the connection without
  // waiting for the destructor. Only the failure leaves an error in err_.
  if (!fetched || !*fetched) {
    close();
    return false;
  }
  onRow_ = true;
  return true;
}

base::Status Rows::err() const { return err_; }

// Can be called repeatedly, since a second call finds nothing left to release. The column count
// and err_ are kept, so both can still be asked for afterwards.
void Rows::close() {
  onRow_ = false;
  statement_.reset();
  if (lease_) lease_->release();
  lease_.reset();
}

std::size_t Rows::columnCount() const { return columns_; }

base::Status Rows::checkTargetCount(std::size_t count) const {
  if (!onRow_) return base::fail("sql: Scan called without calling Next");
  if (count != columns_) {
    return base::fail("sql: expected " + std::to_string(columns_) + " destination arguments in Scan, not " +
                      std::to_string(count));
  }
  return {};
}

// The view points into the statement's column buffer, which the next fetch overwrites, and the
// statement must still be open.
std::optional<std::string_view> Rows::cell(std::size_t column) const { return statement_->cell(column); }

std::string Rows::describe(std::size_t column) const {
  return "sql: Scan error on column index " + std::to_string(column) + ", name \"" +
         std::string(statement_->columnName(column)) + "\": ";
}

base::Status Rows::scanColumn(std::size_t column, std::int64_t& target) {
  auto text = cell(column);
  if (!text) return base::fail(describe(column) + "converting NULL to int64 is unsupported");
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character it cannot use, so "12abc" would pass as 12 without the
  // end check. A value beyond int64 is caught by ec, and the target keeps its old value on any
  // failure.
  if (text->empty() || ec != std::errc() || end != text->data() + text->size()) {
    return base::fail(describe(column) + "converting \"" + std::string(*text) + "\" to int64 failed");
  }
  target = value;
  return {};
}

base::Status Rows::scanColumn(std::size_t column, bool& target) {
  auto text = cell(column);
  if (!text) return base::fail(describe(column) + "converting NULL to bool is unsupported");
  // Exactly "0" and "1" are accepted; "2" or "true" is an error, not a truthy value.
  if (*text != "0" && *text != "1") {
    return base::fail(describe(column) + "couldn't convert \"" + std::string(*text) + "\" into type bool");
  }
  target = *text == "1";
  return {};
}

base::Status Rows::scanColumn(std::size_t column, std::string& target) {
  auto text = cell(column);
  if (!text) return base::fail(describe(column) + "converting NULL to string is unsupported");
  target.assign(*text);
  return {};
}

base::Status Rows::scanColumn(std::size_t column, std::optional<std::string>& target) {
  auto text = cell(column);
  if (!text) {
    // NULL becomes an empty optional, which keeps it distinct from an empty string; the plain
    // string overload refuses it.
    target.reset();
    return {};
  }
  target.emplace(*text);
  return {};
}

}  // namespace mysql
