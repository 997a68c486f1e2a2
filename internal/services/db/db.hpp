#pragma once
// The one database handle of the process: a connection pool over the five
// database settings, proven reachable before anything else starts.

#include <memory>

#include "base/error.hpp"
#include "mysql/pool.hpp"
#include "services/env/settings.hpp"

namespace db {

// Takes DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and DB_NAME as they are (no
// trimming, no checks) and the limits DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT,
// DB_WRITE_TIMEOUT (rounded up to whole seconds, 0 none), DB_MAX_OPEN,
// DB_WAIT_TIMEOUT, DB_MAX_WAITING, DB_ADMIN_RESERVE (connections only the
// owner's lane may hold; when absent a sixteenth of DB_MAX_OPEN) and
// DB_SEARCH_SHARE (most held by searches; when absent a quarter of it), and
// DB_TLS (off, required, verify; empty: off) with DB_TLS_CA. Makes
// the pool and pings the server with a context that is never cancelled: TCP
// connect, handshake, login, choice of the database, ping, each bounded by
// the time limits. The ping's connection stays idle in the pool. On failure
// no pool is returned and the error is the pool's refusal of the limits or
// the client's or server's text, which never contains the password.
base::Result<std::unique_ptr<mysql::Pool>> Init(const env::Settings& env);

}  // namespace db
