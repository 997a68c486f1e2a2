#pragma once
// A connection borrowed from a Pool. Destroying the lease (or calling
// release()) gives the connection back on every way out; the pool then keeps
// it idle or closes it. Movable, not copyable; not thread-safe. The pool must
// outlive every lease it handed out.

#include <optional>

#include "mysql/connection.hpp"

namespace mysql {

class Pool;

class Lease {
 public:
  Lease(Pool& pool, Connection connection) : pool_(&pool), connection_(std::move(connection)) {}
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { release(); }

  Connection& connection() { return *connection_; }

  // Gives the connection back now; later calls do nothing.
  void release();

 private:
  Pool* pool_;
  std::optional<Connection> connection_;
};

}  // namespace mysql
