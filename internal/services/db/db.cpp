#include "services/db/db.hpp"

#include "base/context.hpp"
#include "services/db/hosts.hpp"
#include "services/env/values.hpp"

namespace db {
namespace {

// The defaults of the lanes' limits, as parts of DB_MAX_OPEN: the owner is
// one person and the version watch; searches, the costliest reads, get a
// quarter, so that a flood of them leaves most connections to articles and
// lists. A pool too small to divide has no lanes.
constexpr std::size_t kReserveDivisor = 16;
constexpr std::size_t kSearchShareDivisor = 4;

// The client counts whole seconds; a fraction rounds up so that a small limit
// never becomes none.
std::chrono::seconds wholeSeconds(std::chrono::milliseconds limit) {
  return std::chrono::ceil<std::chrono::seconds>(limit);
}

base::Result<mysql::Tls> tlsFrom(const std::string& text) {
  if (text.empty() || text == "off") return mysql::Tls::off;
  if (text == "required") return mysql::Tls::required;
  if (text == "verify") return mysql::Tls::verify;
  return base::fail("DB_TLS: " + text + " is none of off, required, verify");
}

base::Result<mysql::PoolParams> limitsFrom(const interfaces::IEnv& env) {
  const mysql::PoolParams defaults;
  auto connect = env::Seconds("DB_CONNECT_TIMEOUT", env.GetDBConnectTimeout(), defaults.connect.connectTimeout);
  if (!connect) return base::fail(connect.error());
  auto read = env::Seconds("DB_READ_TIMEOUT", env.GetDBReadTimeout(), defaults.connect.readTimeout);
  if (!read) return base::fail(read.error());
  auto write = env::Seconds("DB_WRITE_TIMEOUT", env.GetDBWriteTimeout(), defaults.connect.writeTimeout);
  if (!write) return base::fail(write.error());
  auto maxOpen = env::Count("DB_MAX_OPEN", env.GetDBMaxOpen(), defaults.maxOpen);
  if (!maxOpen) return base::fail(maxOpen.error());
  auto wait = env::Seconds("DB_WAIT_TIMEOUT", env.GetDBWaitTimeout(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(defaults.maxWait));
  if (!wait) return base::fail(wait.error());
  auto maxWaiting = env::Count("DB_MAX_WAITING", env.GetDBMaxWaiting(), defaults.maxWaiting);
  if (!maxWaiting) return base::fail(maxWaiting.error());
  auto reserve = env::Count("DB_ADMIN_RESERVE", env.GetDBAdminReserve(), *maxOpen / kReserveDivisor);
  if (!reserve) return base::fail(reserve.error());
  auto searchShare = env::Count("DB_SEARCH_SHARE", env.GetDBSearchShare(), *maxOpen / kSearchShareDivisor);
  if (!searchShare) return base::fail(searchShare.error());

  mysql::PoolParams params;
  params.connect.connectTimeout = wholeSeconds(*connect);
  params.connect.readTimeout = wholeSeconds(*read);
  params.connect.writeTimeout = wholeSeconds(*write);
  params.maxOpen = *maxOpen;
  params.maxWait = *wait;
  params.maxWaiting = *maxWaiting;
  params.ownerReserve = *reserve;
  params.searchShare = *searchShare;
  return params;
}

}  // namespace

base::Result<std::unique_ptr<mysql::Pool>> Init(const interfaces::IEnv& env) {
  auto params = limitsFrom(env);
  if (!params) return base::fail(params.error());
  auto tls = tlsFrom(env.GetDBTls());
  if (!tls) return base::fail(tls.error());
  params->connect.tls = *tls;
  params->connect.tlsCa = env.GetDBTlsCa();
  params->connect.user = env.GetDBUser();
  params->connect.password = env.GetDBPassword();
  std::vector<mysql::Endpoint> servers = ParseHosts(env.GetDBHost(), env.GetDBPort());
  params->connect.host = std::move(servers.front().host);
  params->connect.port = std::move(servers.front().port);
  params->failover.assign(std::make_move_iterator(servers.begin() + 1), std::make_move_iterator(servers.end()));
  params->connect.database = env.GetDBName();
  auto pool = mysql::Pool::open(std::move(*params));
  if (!pool) return base::fail("DB_ADMIN_RESERVE, DB_MAX_OPEN: " + pool.error().message);
  if (auto pinged = (*pool)->ping(base::Context{}); !pinged) return base::fail(pinged.error());
  return pool;
}

}  // namespace db
