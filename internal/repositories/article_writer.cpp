/*
 * Stores, changes and removes article rows together with their rows in article_tag. Each public
 * method hands SiteTransaction a lambda that runs its statements on one lease, and the first
 * failed status ends the work. OutcomeOf then turns that status into an answer: the empty read of
 * a missing article becomes notFound, a refused unique key addressTaken, and other errors stay
 * errors. Methods that work on an existing article lock its row before touching anything else.
 */
#include "repositories/article_writer.hpp"

#include "mysql/pool.hpp"
#include "repositories/database_answers.hpp"
#include "repositories/site_version_repository.hpp"

namespace repositories {
namespace {

// Empty optional texts are stored as NULL, as the rows made by hand have them;
// so is the Markdown source of an article written in HTML.
constexpr const char* kInsert =
    "INSERT INTO article (url, publish_time, title, preview_text, image, text, text_format, text_source, "
    "meta_keywords, meta_desc, is_active) VALUES (?, ?, ?, NULLIF(?, ''), NULLIF(?, ''), ?, ?, NULLIF(?, ''), "
    "NULLIF(?, ''), NULLIF(?, ''), ?)";
// The columns stand in kInsert's order with the id last; a column moved here must move in Update's
// argument list too.
constexpr const char* kUpdate =
    "UPDATE article SET url = ?, publish_time = ?, title = ?, preview_text = NULLIF(?, ''), "
    "image = NULLIF(?, ''), text = ?, text_format = ?, text_source = NULLIF(?, ''), meta_keywords = NULLIF(?, ''), "
    "meta_desc = NULLIF(?, ''), is_active = ? WHERE id = ?";
// Taken first in a change: tells a missing article from an unchanged one
// (an UPDATE that changes nothing affects no row either) and holds the row
// until the links are written.
constexpr const char* kLock = "SELECT id FROM article WHERE id = ? FOR UPDATE";
constexpr const char* kDelete = "DELETE FROM article WHERE id = ?";
constexpr const char* kDeleteLinks = "DELETE FROM article_tag WHERE article_id = ?";
// Selecting from tag makes an unknown number insert no row instead of a dangling link: with tags 1
// and 2 stored, linking {1, 9} writes one link.
constexpr const char* kLink = "INSERT INTO article_tag (article_id, tag_id) SELECT ?, id FROM tag WHERE id = ?";

// NoRows when the article is not there.
base::Status lock(mysql::Lease& lease, const base::Context& ctx, std::int64_t articleID) {
  std::int64_t found = 0;
  return lease.queryRow(ctx, kLock, {articleID}).scan(found);
}

// Drops the value of a result and keeps its error, so that an exec can stand where a Status is
// returned.
template <class T>
base::Status done(const base::Result<T>& result) {
  if (!result) return base::fail(result.error());
  return {};
}

base::Status link(mysql::Lease& lease, const base::Context& ctx, std::int64_t articleID,
                  const std::set<std::int64_t>& tagIDs) {
  for (std::int64_t tagID : tagIDs) {
    if (auto linked = done(lease.exec(ctx, kLink, {articleID, tagID})); !linked) return linked;
  }
  return {};
}

base::Status relink(mysql::Lease& lease, const base::Context& ctx, std::int64_t articleID,
                    const std::set<std::int64_t>& tagIDs) {
  // Clearing first removes links to tags no longer in the set; an empty set leaves the article
  // with none.
  if (auto unlinked = done(lease.exec(ctx, kDeleteLinks, {articleID})); !unlinked) return unlinked;
  return link(lease, ctx, articleID, tagIDs);
}

}  // namespace

base::Result<ArticleCreation> ArticleWriter::Create(const base::Context& ctx, const models::Article& a,
                                                    const std::set<std::int64_t>& tagIDs) const {
  std::int64_t id = 0;
  auto outcome = OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
    auto inserted =
        lease.exec(ctx, kInsert,
                   {a.URL, a.PublishTime, a.Title, a.PreviewText.String, a.Image.String, a.Text, a.TextFormat,
                    a.TextSource.String, a.MetaKeywords.String, a.MetaDescription.String, a.IsActive ? 1 : 0});
    if (!inserted) return base::fail(inserted.error());
    id = static_cast<std::int64_t>(inserted->lastInsertId);
    return link(lease, ctx, id, tagIDs);
  }));
  if (!outcome) return base::fail(outcome.error());
  // A run undone for a clash may leave its number in id: if it got 41 and the next run met a taken
  // address, id is still 41, but 0 is returned.
  return ArticleCreation{*outcome, *outcome == WriteOutcome::stored ? id : 0};
}

base::Result<WriteOutcome> ArticleWriter::Update(const base::Context& ctx, const models::Article& a,
                                                 const std::set<std::int64_t>& tagIDs) const {
  return OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
    // Without this read a missing article would pass for a stored one, since an UPDATE that
    // matches no row still succeeds.
    if (auto locked = lock(lease, ctx, a.ID); !locked) return locked;
    auto updated =
        lease.exec(ctx, kUpdate,
                   {a.URL, a.PublishTime, a.Title, a.PreviewText.String, a.Image.String, a.Text, a.TextFormat,
                    a.TextSource.String, a.MetaKeywords.String, a.MetaDescription.String, a.IsActive ? 1 : 0, a.ID});
    if (!updated) return base::fail(updated.error());
    return relink(lease, ctx, a.ID, tagIDs);
  }));
}

base::Result<WriteOutcome> ArticleWriter::ReplaceTags(const base::Context& ctx, std::int64_t articleID,
                                                      const std::set<std::int64_t>& tagIDs) const {
  return OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
    if (auto locked = lock(lease, ctx, articleID); !locked) return locked;
    return relink(lease, ctx, articleID, tagIDs);
  }));
}

base::Result<WriteOutcome> ArticleWriter::Delete(const base::Context& ctx, std::int64_t articleID) const {
  return OutcomeOf(SiteTransaction(db, raises, ctx, [&](mysql::Lease& lease) -> base::Status {
    if (auto locked = lock(lease, ctx, articleID); !locked) return locked;
    // The links go before the row they refer to; if the second step fails, the rollback brings
    // them back.
    if (auto unlinked = done(lease.exec(ctx, kDeleteLinks, {articleID})); !unlinked) return unlinked;
    return done(lease.exec(ctx, kDelete, {articleID}));
  }));
}

}  // namespace repositories
