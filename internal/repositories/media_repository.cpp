#include "repositories/media_repository.hpp"

#include "mysql/pool.hpp"
#include "repositories/database_answers.hpp"
#include "repositories/site_version_repository.hpp"
#include "repositories/text_column.hpp"

namespace repositories {
namespace {

// Times are written and read in UTC whatever the session's time zone.
// Every file stored is stripped already (the picture worker's original, its
// copies): see 0050-media-stripped.sql.
constexpr const char* kAdd =
    "INSERT INTO media (name, type, bytes, created_at, stripped) VALUES (?, ?, ?, UTC_TIMESTAMP(), 1) "
    "ON DUPLICATE KEY UPDATE name = name";
constexpr const char* kRemove = "DELETE FROM media WHERE name = ?";
constexpr const char* kGetByName =
    "SELECT name, type, bytes, TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', created_at) FROM media "
    "WHERE name = ? LIMIT 1";
constexpr const char* kGetNamesAfter = "SELECT name FROM media WHERE name > ? ORDER BY name LIMIT ?";

base::Result<models::Media> readMedia(mysql::Row row) {
  models::Media m;
  std::int64_t seconds = 0;
  if (auto scanned = row.scan(m.Name, m.Type, m.Bytes, seconds); !scanned) return base::fail(scanned.error());
  m.Time = static_cast<std::time_t>(seconds);
  return m;
}

class mediaRepository final : public interfaces::IMediaRepository {
 public:
  mediaRepository(mysql::Pool& db, coherence::OwnRaises& raises) : db(db), raises(raises) {}

  // An upload changes what the site may show, so it raises the site version
  // like every other admin write.
  base::Result<bool> Add(const base::Context& ctx, const models::Media& m) const override {
    bool stored = false;
    auto written = SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
      auto done = lease.exec(ctx, kAdd, {m.Name, m.Type, m.Bytes});
      if (!done) return base::fail(done.error());
      // A row found there is left unchanged: no row affected.
      stored = done->affectedRows > 0;
      return {};
    });
    if (!written) return base::fail(written.error());
    return stored;
  }

  base::Status Remove(const base::Context& ctx, std::string_view name) const override {
    return SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
      auto done = lease.exec(ctx, kRemove, {name});
      if (!done) return base::fail(done.error());
      return {};
    });
  }

  base::Result<std::optional<models::Media>> GetByName(const base::Context& ctx, std::string_view name) const override {
    return Found(readMedia(db.queryRow(ctx, kGetByName, {name})));
  }

  base::Result<std::vector<std::string>> GetNamesAfter(const base::Context& ctx, std::string_view after,
                                                       std::int64_t limit) const override {
    return ReadTextColumn(db.query(ctx, kGetNamesAfter, {after, limit}));
  }

 private:
  mysql::Pool& db;
  coherence::OwnRaises& raises;
};

}  // namespace

std::unique_ptr<interfaces::IMediaRepository> NewMediaRepository(mysql::Pool& db, coherence::OwnRaises& raises) {
  return std::make_unique<mediaRepository>(db, raises);
}

}  // namespace repositories
