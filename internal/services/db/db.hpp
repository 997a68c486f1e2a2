#pragma once
// The one database handle of the process: a connection pool over the five
// database settings, proven reachable before anything else starts.

#include <memory>

#include "base/error.hpp"
#include "interfaces/ienv.hpp"
#include "mysql/pool.hpp"

namespace db {

// Reads DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and DB_NAME from `env` as they
// are (no trimming, no checks) and the limits DB_CONNECT_TIMEOUT,
// DB_READ_TIMEOUT, DB_WRITE_TIMEOUT (seconds, 0 none), DB_MAX_OPEN (0 no cap)
// DB_WAIT_TIMEOUT (seconds a request waits for a free connection),
// DB_MAX_WAITING (requests of one lane waiting at once, 0 no cap),
// DB_ADMIN_RESERVE (connections only the owner's lane may hold; default a
// sixteenth of DB_MAX_OPEN) and DB_SEARCH_SHARE (most held by searches;
// default a quarter of it), each absent one taking the pool's default, and
// DB_TLS (off, required, verify; empty: off) with DB_TLS_CA. Makes the pool and pings the server
// with a context that is never cancelled: TCP connect, handshake, login,
// choice of the database, ping, each bounded by the time limits. The ping's
// connection stays idle in the pool. On failure no pool is returned and the
// error is a limit's unreadable value or the client's or server's text,
// which never contains the password.
base::Result<std::unique_ptr<mysql::Pool>> Init(const interfaces::IEnv& env);

}  // namespace db
