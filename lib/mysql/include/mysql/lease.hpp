#pragma once
// A connection borrowed from a Pool for one lane. Destroying the lease (or calling
// release()) gives the connection back on every way out; the pool then keeps
// it idle or closes it. Movable, not copyable; not thread-safe. The pool must
// outlive every lease it handed out.
//
// A lease also runs statements on its one connection, in order: what must
// share a session (a transaction, a named lock) goes through it. These calls
// block like the pool's, fail with the context's error when it is already
// cancelled, and never retry on another connection.

#include <initializer_list>
#include <memory>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/connection.hpp"
#include "mysql/exec_result.hpp"
#include "mysql/param.hpp"

namespace mysql {

class Pool;
class Rows;
class Row;

class Lease {
 public:
  // `lane` is the lane the pool counts the connection against until it comes back.
  Lease(Pool& pool, Connection connection, base::Lane lane)
      : pool_(&pool), connection_(std::make_unique<Connection>(std::move(connection))), lane_(lane) {}
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { release(); }

  Connection& connection() { return *connection_; }

  // As Pool::exec, query and query_row (include mysql/rows.hpp for the
  // latter two), on this connection. Rows read from a lease leave the
  // connection with the lease, which must outlive them.
  base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                std::initializer_list<Param> params = {});
  base::Result<Rows> query(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params = {});
  Row queryRow(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params = {});

  // Connection::execute on this connection.
  base::Status execute(const base::Context& ctx, std::string_view sql);

  // Gives the connection back now; later calls do nothing.
  void release();

 private:
  Pool* pool_;
  // On the heap so that its address survives moves of the lease: a statement
  // running on the connection keeps a reference to it.
  std::unique_ptr<Connection> connection_;
  base::Lane lane_;
};

}  // namespace mysql
