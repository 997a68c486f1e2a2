#include "services/db/db.hpp"

#include "base/context.hpp"

namespace db {

base::Result<std::unique_ptr<mysql::Pool>> Init(const interfaces::IEnv& env) {
  mysql::PoolParams params;
  params.connect.user = env.GetDBUser();
  params.connect.password = env.GetDBPassword();
  params.connect.host = env.GetDBHost();
  params.connect.port = env.GetDBPort();
  params.connect.database = env.GetDBName();
  auto pool = mysql::Pool::open(std::move(params));
  if (!pool) return base::fail(pool.error());
  if (auto pinged = (*pool)->ping(base::Context{}); !pinged) return base::fail(pinged.error());
  return pool;
}

}  // namespace db
