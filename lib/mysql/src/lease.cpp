/*
 * Holds one pooled connection for a caller and hands it back to the pool once. Statements run
 * through a lease share that connection, which is what keeps a transaction together. Each call
 * checks the context before it sends anything, and a failure goes straight to the caller without a
 * retry.
 */
#include "mysql/lease.hpp"

#include <span>

#include "mysql/pool.hpp"
#include "mysql/rows.hpp"
#include "statement.hpp"

namespace mysql {

Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), lane_(other.lane_) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the members are overwritten: the old connection has to go back to its own
  // pool under its own lane, whose held count giveBack lowers.
  release();
  pool_ = other.pool_;
  connection_ = std::move(other.connection_);
  lane_ = other.lane_;
  return *this;
}

void Lease::release() {
  // Empty after a move or an earlier release, so a connection is never counted back twice.
  if (!connection_) return;
  std::unique_ptr<Connection> connection = std::move(connection_);
  pool_->giveBack(std::move(*connection), lane_);
}

base::Result<ExecResult> Lease::exec(const base::Context& ctx, std::string_view sql,
                                     std::initializer_list<Param> params) {
  if (auto live = ctx.check(); !live) return base::fail(live.error());
  bool prepared = false;
  auto statement = Statement::run(*connection_, sql, std::span<const Param>(params.begin(), params.size()), prepared);
  if (!statement) return base::fail(statement.error());
  return ExecResult{(*statement)->affectedRows(), (*statement)->insertId()};
}

base::Result<Rows> Lease::query(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params) {
  if (auto live = ctx.check(); !live) return base::fail(live.error());
  bool prepared = false;
  auto statement = Statement::run(*connection_, sql, std::span<const Param>(params.begin(), params.size()), prepared);
  if (!statement) return base::fail(statement.error());
  // The rows get no lease, so closing them frees the statement while the connection stays here for
  // the next call.
  return Rows(ctx, std::nullopt, std::move(*statement));
}

Row Lease::queryRow(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params) {
  return Row(query(ctx, sql, params));
}

base::Status Lease::execute(const base::Context& ctx, std::string_view sql) {
  if (auto live = ctx.check(); !live) return base::fail(live.error());
  return connection_->execute(sql);
}

}  // namespace mysql
