#pragma once
// A connection borrowed from a Pool. Destroying the lease (or calling
// release()) gives the connection back on every way out; the pool then keeps
// it idle or closes it. Movable, not copyable; not thread-safe. The pool must
// outlive every lease it handed out.

#include <memory>

#include "mysql/connection.hpp"

namespace mysql {

class Pool;

class Lease {
 public:
  Lease(Pool& pool, Connection connection)
      : pool_(&pool), connection_(std::make_unique<Connection>(std::move(connection))) {}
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
  // On the heap so that its address survives moves of the lease: a statement
  // running on the connection keeps a reference to it.
  std::unique_ptr<Connection> connection_;
};

}  // namespace mysql
