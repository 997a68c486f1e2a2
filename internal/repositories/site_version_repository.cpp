/*
 * Reads the site version and raises it inside the transaction of each write passed to
 * SiteTransaction. The caller's work runs first, then the counter is bumped and read back on the
 * same lease, and the number is recorded after the commit.
 */
#include "repositories/site_version_repository.hpp"

#include <optional>

#include "mysql/error.hpp"
#include "mysql/pool.hpp"
#include "mysql/retried_transaction.hpp"
#include "services/coherence/own_raises.hpp"

namespace repositories {
namespace {

constexpr const char* kGet = "SELECT version FROM site_version WHERE id = 1";
constexpr const char* kBump = "UPDATE site_version SET version = version + 1 WHERE id = 1";

}  // namespace

base::Result<std::uint64_t> SiteVersionRepository::Get(const base::Context& ctx) const {
  std::int64_t version = 0;
  if (auto scanned = db.queryRow(ctx, kGet).scan(version); !scanned) return base::fail(scanned.error());
  return static_cast<std::uint64_t>(version);
}

base::Status SiteTransaction(mysql::Pool& db, coherence::OwnRaises& raises, const base::Context& ctx,
                             const std::function<base::Status(mysql::Lease&)>& work) {
  std::optional<std::int64_t> raised;
  auto done = mysql::retriedTransaction(db, ctx, [&](mysql::Lease& lease) -> base::Status {
    // Returning before the bump keeps a refused or failed write from moving the version.
    if (auto worked = work(lease); !worked) return worked;
    auto bumped = lease.exec(ctx, kBump);
    if (!bumped) return base::fail(bumped.error());
    // The row stays locked until the commit: the version read is this write's.
    std::int64_t version = 0;
    auto read = lease.queryRow(ctx, kGet).scan(version);
    if (read) raised = version;
    // Without the row nothing was raised, as before it was read back.
    if (!read && read.error() != mysql::kNoRows) return read;
    return {};
  });
  // Recording inside the transaction could announce a number that a rollback then takes back;
  // raised is empty when the version row is missing.
  if (done && raised) raises.Record(static_cast<std::uint64_t>(*raised));
  return done;
}

}  // namespace repositories
