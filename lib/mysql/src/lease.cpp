#include "mysql/lease.hpp"

#include "mysql/pool.hpp"

namespace mysql {

Lease::Lease(Lease&& other) noexcept : pool_(other.pool_), connection_(std::move(other.connection_)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this == &other) return *this;
  release();
  pool_ = other.pool_;
  connection_ = std::move(other.connection_);
  return *this;
}

void Lease::release() {
  if (!connection_) return;
  std::unique_ptr<Connection> connection = std::move(connection_);
  pool_->give_back(std::move(*connection));
}

}  // namespace mysql
