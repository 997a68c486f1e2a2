#include "services/db/db.hpp"

#include "base/context.hpp"
#include "services/db/hosts.hpp"
#include "services/env/values.hpp"

namespace db {
namespace {

// The client counts whole seconds; a fraction rounds up so that a small limit
// never becomes none.
std::chrono::seconds wholeSeconds(std::chrono::milliseconds limit) {
  return std::chrono::ceil<std::chrono::seconds>(limit);
}

base::Result<mysql::PoolParams> limitsFrom(const interfaces::IEnv& env) {
  const mysql::PoolParams defaults;
  auto connect = env::Seconds("DB_CONNECT_TIMEOUT", env.GetDBConnectTimeout(), defaults.connect.connect_timeout);
  if (!connect) return base::fail(connect.error());
  auto read = env::Seconds("DB_READ_TIMEOUT", env.GetDBReadTimeout(), defaults.connect.read_timeout);
  if (!read) return base::fail(read.error());
  auto write = env::Seconds("DB_WRITE_TIMEOUT", env.GetDBWriteTimeout(), defaults.connect.write_timeout);
  if (!write) return base::fail(write.error());
  auto maxOpen = env::Count("DB_MAX_OPEN", env.GetDBMaxOpen(), defaults.max_open);
  if (!maxOpen) return base::fail(maxOpen.error());
  auto wait = env::Seconds("DB_WAIT_TIMEOUT", env.GetDBWaitTimeout(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(defaults.max_wait));
  if (!wait) return base::fail(wait.error());
  auto maxWaiting = env::Count("DB_MAX_WAITING", env.GetDBMaxWaiting(), defaults.max_waiting);
  if (!maxWaiting) return base::fail(maxWaiting.error());

  mysql::PoolParams params;
  params.connect.connect_timeout = wholeSeconds(*connect);
  params.connect.read_timeout = wholeSeconds(*read);
  params.connect.write_timeout = wholeSeconds(*write);
  params.max_open = *maxOpen;
  params.max_wait = *wait;
  params.max_waiting = *maxWaiting;
  return params;
}

}  // namespace

base::Result<std::unique_ptr<mysql::Pool>> Init(const interfaces::IEnv& env) {
  auto params = limitsFrom(env);
  if (!params) return base::fail(params.error());
  params->connect.user = env.GetDBUser();
  params->connect.password = env.GetDBPassword();
  std::vector<mysql::Endpoint> servers = ParseHosts(env.GetDBHost(), env.GetDBPort());
  params->connect.host = std::move(servers.front().host);
  params->connect.port = std::move(servers.front().port);
  params->failover.assign(std::make_move_iterator(servers.begin() + 1), std::make_move_iterator(servers.end()));
  params->connect.database = env.GetDBName();
  auto pool = mysql::Pool::open(std::move(*params));
  if (!pool) return base::fail(pool.error());
  if (auto pinged = (*pool)->ping(base::Context{}); !pinged) return base::fail(pinged.error());
  return pool;
}

}  // namespace db
