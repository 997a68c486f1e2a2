#include "repositories/site_version_repository.hpp"

#include "mysql/pool.hpp"

namespace repositories {
namespace {

constexpr const char* kGet = "SELECT version FROM site_version WHERE id = 1";
constexpr const char* kBump = "UPDATE site_version SET version = version + 1 WHERE id = 1";

class siteVersionRepository final : public interfaces::ISiteVersionRepository {
 public:
  explicit siteVersionRepository(mysql::Pool& db) : db(db) {}

  base::Result<std::uint64_t> Get(const base::Context& ctx) const override {
    std::int64_t version = 0;
    if (auto scanned = db.queryRow(ctx, kGet).scan(version); !scanned) return base::fail(scanned.error());
    return static_cast<std::uint64_t>(version);
  }

 private:
  mysql::Pool& db;
};

}  // namespace

std::unique_ptr<interfaces::ISiteVersionRepository> NewSiteVersionRepository(mysql::Pool& db) {
  return std::make_unique<siteVersionRepository>(db);
}

base::Status SiteTransaction(mysql::Pool& db, const base::Context& ctx,
                             const std::function<base::Status(mysql::Lease&)>& work) {
  return db.transaction(ctx, [&](mysql::Lease& lease) -> base::Status {
    if (auto worked = work(lease); !worked) return worked;
    auto bumped = lease.exec(ctx, kBump);
    if (!bumped) return base::fail(bumped.error());
    return {};
  });
}

}  // namespace repositories
