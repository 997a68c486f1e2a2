#pragma once
// One connection to the server: the sole owner of a client handle. Used by the
// Pool; callers normally never see one. Not thread-safe: one user at a time.
// Every call that talks to the server blocks the calling thread.

#include <chrono>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "mysql/connect_params.hpp"

struct st_mysql;

namespace mysql {

// Whether a connected TCP socket's local address is also its peer's: the
// kernel may pick the port being dialled as the local port when nothing
// listens there (the port lies in its ephemeral range), and the socket then
// connects to itself. False for a socket not (yet) connected.
bool isSelfConnected(int socket);

class Connection {
 public:
  // Opens a TCP connection and logs in: character set utf8mb4 with collation
  // utf8mb4_general_ci, no TLS, the time limits of `params`, native and SHA-2
  // password methods only. Blocks for at most the connect time limit until
  // the server greets, then for the read and write limits per packet of the
  // login. A socket that turns out connected to itself (the server is down
  // and the kernel picked its port as ours) is refused at once. On failure
  // nothing stays open and the error is the client's or server's text.
  static base::Result<Connection> open(const ConnectParams& params);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Round trip to the server. Blocks.
  base::Status ping();

  // Whether the server still holds a transaction open on this connection,
  // as its answer to a ping says. Blocks.
  base::Result<bool> inTransaction();

  // Runs one statement without parameters through the text protocol and
  // discards whatever it returns: for what a prepared statement cannot carry
  // (transaction control, the DDL of a migration file). Blocks.
  base::Status execute(std::string_view sql);

  // Whether the idle socket shows that the server hung up. Does not block and
  // sends nothing: an idle connection has nothing to read unless the server
  // closed it (or announced that it is about to).
  bool peerClosed() const;

  // Set once a statement failed with an error that retires the connection
  // (retiresConnection); the pool then closes it instead of keeping it.
  bool broken() const { return broken_; }
  void markBroken() { broken_ = true; }

  std::chrono::steady_clock::time_point openedAt() const { return openedAt_; }
  // The server it was opened to, as ConnectParams named it.
  const Endpoint& endpoint() const { return endpoint_; }

  // The client handle, owned by this object.
  st_mysql* native() const { return handle_.get(); }

  // The handle's last error as an Error; marks the connection broken when the
  // error retires it.
  base::Error lastError();

 private:
  struct Closer {
    void operator()(st_mysql* handle) const;
  };
  Connection(std::unique_ptr<st_mysql, Closer> handle, Endpoint endpoint);

  std::unique_ptr<st_mysql, Closer> handle_;
  std::chrono::steady_clock::time_point openedAt_;
  Endpoint endpoint_;
  bool broken_ = false;
};

}  // namespace mysql
