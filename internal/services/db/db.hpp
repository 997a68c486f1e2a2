#pragma once
// The one database handle of the process: a connection pool over the five
// database settings, proven reachable before anything else starts.

#include <memory>

#include "base/error.hpp"
#include "interfaces/ienv.hpp"
#include "mysql/pool.hpp"

namespace db {

// Reads DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and DB_NAME from `env` as they
// are (no trimming, no checks), makes the pool with its default settings and
// pings the server with a context that is never cancelled: TCP connect,
// handshake, login, choice of the database, ping. Blocks for as long as that
// takes; there is no time limit of its own. The ping's connection stays idle
// in the pool. On failure no pool is returned and the error is the client's
// or server's text, which never contains the password.
base::Result<std::unique_ptr<mysql::Pool>> Init(const interfaces::IEnv& env);

}  // namespace db
