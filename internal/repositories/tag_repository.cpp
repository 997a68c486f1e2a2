/*
 * Reads and writes tags, and answers which of them articles use. List reads pass their query
 * result to readTags and single reads go through readTag and Found, so both depend on the column
 * order id, url, tag. Add and Update run in SiteTransaction and report a taken address as an
 * outcome, while Delete returns the bare status.
 */
#include "repositories/tag_repository.hpp"

#include <optional>
#include <string>

#include "mysql/pool.hpp"
#include "repositories/database_answers.hpp"
#include "repositories/site_version_repository.hpp"

namespace repositories {
namespace {

constexpr const char* kGetAll = "SELECT id, url, tag FROM tag";
// A tag on three published articles gives three joined rows; the grouping folds them into one.
// Tags linked only to drafts are left out.
constexpr const char* kGetAllUsed =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id "
    "IN(SELECT id FROM article WHERE is_active = 1) GROUP BY t.id";
constexpr const char* kGetByArticleID =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id = ?";
constexpr const char* kGetByID = "SELECT id, url, tag FROM tag WHERE id = ? LIMIT 1";
constexpr const char* kGetByURL = "SELECT id, url, tag FROM tag WHERE url = ? LIMIT 1";
// MAX passes over NULL times, so one article without a time does not hide the dates of the others.
// Tags with no published article do not appear.
constexpr const char* kGetAllUsedLastPublished =
    "SELECT t.id, t.url, t.tag, MAX(a.publish_time) FROM tag t, article_tag at, article a "
    "WHERE at.tag_id = t.id AND a.id = at.article_id AND a.is_active = 1 GROUP BY t.id, t.url, t.tag ORDER BY t.url";
constexpr const char* kIsUsed = "SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = ?";
// Here and in kUpdate the text comes before the address, the reverse of the reads. Both are
// strings, so swapped arguments would be stored without an error.
constexpr const char* kAdd = "INSERT INTO tag (tag, url) VALUES (?, ?)";
constexpr const char* kUpdate = "UPDATE tag SET tag = ?, url = ? WHERE id = ?";
constexpr const char* kDelete = "DELETE FROM tag WHERE id = ?";

// Takes the query's result whole, error included, so that callers can pass db.query straight in.
// No rows gives an empty list, not an error.
base::Result<std::vector<models::Tag>> readTags(base::Result<mysql::Rows> rows) {
  if (!rows) return base::fail(rows.error());
  std::vector<models::Tag> tags;
  while (rows->next()) {
    models::Tag tag;
    if (auto scanned = rows->scan(tag.ID, tag.URL, tag.Tag); !scanned) return base::fail(scanned.error());
    tags.push_back(std::move(tag));
  }
  // next() returning false may mean the end or a failure; without this check a broken read would
  // pass for a shorter list.
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return tags;
}

base::Result<models::Tag> readTag(mysql::Row row) {
  models::Tag tag;
  if (auto scanned = row.scan(tag.ID, tag.URL, tag.Tag); !scanned) return base::fail(scanned.error());
  return tag;
}

// The outcome the database reports (rows affected, new id) is not wanted.
base::Status written(base::Result<mysql::ExecResult> done) {
  if (!done) return base::fail(done.error());
  return {};
}

}  // namespace

base::Result<std::vector<models::Tag>> TagRepository::GetAll(const base::Context& ctx) const {
  return readTags(db.query(ctx, kGetAll));
}

base::Result<std::vector<models::Tag>> TagRepository::GetAllUsed(const base::Context& ctx) const {
  return readTags(db.query(ctx, kGetAllUsed));
}

base::Result<std::vector<models::Tag>> TagRepository::GetByArticleID(const base::Context& ctx, std::int64_t ID) const {
  return readTags(db.query(ctx, kGetByArticleID, {ID}));
}

base::Result<std::optional<models::Tag>> TagRepository::GetByID(const base::Context& ctx, std::int64_t ID) const {
  return Found(readTag(db.queryRow(ctx, kGetByID, {ID})));
}

base::Result<std::optional<models::Tag>> TagRepository::GetByURL(const base::Context& ctx, std::string_view tag) const {
  return Found(readTag(db.queryRow(ctx, kGetByURL, {tag})));
}

base::Result<std::vector<models::UsedTag>> TagRepository::GetAllUsedLastPublished(const base::Context& ctx) const {
  auto rows = db.query(ctx, kGetAllUsedLastPublished);
  if (!rows) return base::fail(rows.error());
  std::vector<models::UsedTag> tags;
  while (rows->next()) {
    models::UsedTag used;
    // NULL when every article of the tag lacks a time (an older database).
    std::optional<std::string> lastPublished;
    auto scanned = rows->scan(used.Tag.ID, used.Tag.URL, used.Tag.Tag, lastPublished);
    if (!scanned) return base::fail(scanned.error());
    // A missing time becomes an empty string, so callers must be ready for a LastPublishTime that
    // holds no date.
    used.LastPublishTime = std::move(lastPublished).value_or("");
    tags.push_back(std::move(used));
  }
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return tags;
}

// Counts links to drafts as well, unlike GetAllUsed: a tag whose one link is to an unpublished
// article is used here but absent from that list.
base::Result<bool> TagRepository::IsUsed(const base::Context& ctx, std::int64_t ID) const {
  std::int64_t count = 0;
  auto scanned = db.queryRow(ctx, kIsUsed, {ID}).scan(count);
  if (!scanned) return base::fail(scanned.error());
  return count > 0;
}

// The tag's ID is not sent; the database gives the number, and the caller learns only the outcome.
base::Result<WriteOutcome> TagRepository::Add(const base::Context& ctx, const models::Tag& m) const {
  return OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) {
    return written(lease.exec(ctx, kAdd, {m.Tag, m.URL}));
  }));
}

base::Result<WriteOutcome> TagRepository::Update(const base::Context& ctx, const models::Tag& m) const {
  return OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) {
    return written(lease.exec(ctx, kUpdate, {m.Tag, m.URL, m.ID}));
  }));
}

// Deleting an ID that is not there succeeds too and still raises the site version, since the count
// of affected rows is dropped.
base::Status TagRepository::Delete(const base::Context& ctx, std::int64_t ID) const {
  return SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) { return written(lease.exec(ctx, kDelete, {ID})); });
}

}  // namespace repositories
