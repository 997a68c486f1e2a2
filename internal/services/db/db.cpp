#include "services/db/db.hpp"

#include "base/context.hpp"
#include "services/db/hosts.hpp"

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

mysql::PoolParams limitsFrom(const env::Settings& env) {
  mysql::PoolParams params;
  params.connect.connectTimeout = wholeSeconds(env.DBConnectTimeout);
  params.connect.readTimeout = wholeSeconds(env.DBReadTimeout);
  params.connect.writeTimeout = wholeSeconds(env.DBWriteTimeout);
  params.maxOpen = env.DBMaxOpen;
  params.maxWait = env.DBWaitTimeout;
  params.maxWaiting = env.DBMaxWaiting;
  params.ownerReserve = env.DBAdminReserve.value_or(env.DBMaxOpen / kReserveDivisor);
  params.searchShare = env.DBSearchShare.value_or(env.DBMaxOpen / kSearchShareDivisor);
  params.returnAfter = env.DBReturnAfter;
  return params;
}

}  // namespace

base::Result<std::unique_ptr<mysql::Pool>> Init(const env::Settings& env) {
  mysql::PoolParams params = limitsFrom(env);
  auto tls = tlsFrom(env.DBTls);
  if (!tls) return base::fail(tls.error());
  params.connect.tls = *tls;
  params.connect.tlsCa = env.DBTlsCa;
  params.connect.user = env.DBUser;
  params.connect.password = env.DBPassword;
  std::vector<mysql::Endpoint> servers = ParseHosts(env.DBHost, env.DBPort ? std::to_string(*env.DBPort) : "");
  params.connect.host = std::move(servers.front().host);
  params.connect.port = std::move(servers.front().port);
  params.failover.assign(std::make_move_iterator(servers.begin() + 1), std::make_move_iterator(servers.end()));
  params.connect.database = env.DBName;
  auto pool = mysql::Pool::open(std::move(params));
  if (!pool) return base::fail("DB_ADMIN_RESERVE, DB_MAX_OPEN: " + pool.error().message);
  if (auto pinged = (*pool)->ping(base::Context{}); !pinged) return base::fail(pinged.error());
  return pool;
}

}  // namespace db
