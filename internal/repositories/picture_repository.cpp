/*
 * Keeps the size and the list of widths of each picture in media_picture, and finds those that
 * published articles use as covers. Reads go straight to the pool, while Add goes through
 * SiteTransaction. Callers get the class only as the interface, from the factory at the end.
 */
#include "repositories/picture_repository.hpp"

#include "mysql/pool.hpp"
#include "repositories/database_answers.hpp"
#include "repositories/site_version_repository.hpp"

namespace repositories {
namespace {

// Assigning name to itself makes a repeated Add succeed without changing anything: the width,
// height and widths stored first stay.
constexpr const char* kAdd =
    "INSERT INTO media_picture (name, width, height, widths) VALUES (?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE name = name";
constexpr const char* kGetByName = "SELECT name, width, height, widths FROM media_picture WHERE name = ? LIMIT 1";
// A cover is addressed as "/media/<name>"; a picture two articles share is
// listed once.
constexpr const char* kGetForPublished =
    "SELECT DISTINCT p.name, p.width, p.height, p.widths FROM media_picture p, article a "
    "WHERE a.is_active = 1 AND a.image = CONCAT('/media/', p.name)";

// The scan order must follow the column order of kGetByName. A row that matched nothing comes out
// as an error here, which Found turns into an empty optional.
base::Result<models::Picture> readPicture(mysql::Row row) {
  models::Picture p;
  if (auto scanned = row.scan(p.Name, p.Width, p.Height, p.Widths); !scanned) return base::fail(scanned.error());
  return p;
}

class pictureRepository final : public interfaces::IPictureRepository {
 public:
  pictureRepository(mysql::Pool& db, coherence::OwnRaises& raises) : db(db), raises(raises) {}

  // The row makes the pages offer the copies, so it raises the site version
  // like every other admin write.
  base::Status Add(const base::Context& ctx, const models::Picture& p) const override {
    // The version rises even when the row was already there, because the work still reports
    // success.
    return SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
      auto added = lease.exec(ctx, kAdd, {p.Name, p.Width, p.Height, p.Widths});
      if (!added) return base::fail(added.error());
      return {};
    });
  }

  base::Result<std::optional<models::Picture>> GetByName(const base::Context& ctx,
                                                         std::string_view name) const override {
    return Found(readPicture(db.queryRow(ctx, kGetByName, {name})));
  }

  base::Result<std::vector<models::Picture>> GetForPublished(const base::Context& ctx) const override {
    auto rows = db.query(ctx, kGetForPublished);
    if (!rows) return base::fail(rows.error());
    std::vector<models::Picture> pictures;
    while (rows->next()) {
      models::Picture p;
      if (auto scanned = rows->scan(p.Name, p.Width, p.Height, p.Widths); !scanned) return base::fail(scanned.error());
      pictures.push_back(std::move(p));
    }
    // The loop also ends when fetching fails, so this check tells a complete list from one cut
    // short.
    if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
    return pictures;
  }

 private:
  mysql::Pool& db;
  coherence::OwnRaises& raises;
};

}  // namespace

std::unique_ptr<interfaces::IPictureRepository> NewPictureRepository(mysql::Pool& db, coherence::OwnRaises& raises) {
  return std::make_unique<pictureRepository>(db, raises);
}

}  // namespace repositories
