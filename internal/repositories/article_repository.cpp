/*
 * Reads articles from the database as previews, full records and the admin's listing. Each method
 * runs one of the statements below and hands the rows to a shared reader, which takes most columns
 * as optional strings so that a NULL does not fail the scan. RowProblems collects what was odd
 * about a row; the list readers log such a row and leave it out, a single article is returned
 * regardless, and the admin's listing carries the notes along. A failed query or a broken-off
 * iteration fails the whole call. The column order of a statement and of the scan that reads it
 * must change together.
 */
#include "repositories/article_repository.hpp"

#include <optional>
#include <string>

#include "base/log.hpp"
#include "helpers/datetime.hpp"
#include "mysql/pool.hpp"
#include "repositories/database_answers.hpp"
#include "repositories/nullable.hpp"
#include "repositories/row_problems.hpp"

namespace repositories {
namespace {

// The six columns are read by position in scanPreview, so the other preview statements select them
// in this same order.
constexpr const char* kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 "
    "ORDER BY publish_time DESC";
// The join gives one row for each link between an article and the tag; drafts are filtered out as
// in the full list.
constexpr const char* kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, article_tag at "
    "WHERE a.is_active = 1 AND at.article_id = a.id AND at.tag_id = ? ORDER BY a.publish_time DESC";
// Has no is_active condition, so a draft is found too and the caller must look at IsActive. The
// twelve columns are in the order scanArticle reads them.
constexpr const char* kGetByURL =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE url = ? LIMIT 1";
constexpr const char* kGetByID =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE id = ? LIMIT 1";

// Neighbours in list order: publication time, then id, so two articles
// published in the same second still each have one of their own.
constexpr const char* kGetPreviousPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 "
    "AND (publish_time < ? OR (publish_time = ? AND id < ?)) ORDER BY publish_time DESC, id DESC LIMIT 1";
// Sorted ascending, the reverse of the statement above, so that LIMIT 1 picks the closest later
// article and not the newest of all. With ids 5 and 7 published in the same second, the next of 5
// is 7 and the previous of 7 is 5.
constexpr const char* kGetNextPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 "
    "AND (publish_time > ? OR (publish_time = ? AND id > ?)) ORDER BY publish_time, id LIMIT 1";
constexpr const char* kGetNewestPublished =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE is_active = 1 ORDER BY publish_time DESC, id DESC LIMIT ?";
// The first parameter is the tag and the second the limit; the id breaks ties so that the cut at
// LIMIT is the same on each run.
constexpr const char* kGetNewestPublishedByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.image, a.text, a.text_format, a.text_source, a.preview_text, "
    "a.meta_keywords, a.meta_desc, a.is_active FROM article a, article_tag at WHERE a.is_active = 1 AND at.article_id "
    "= a.id AND at.tag_id = ? "
    "ORDER BY a.publish_time DESC, a.id DESC LIMIT ?";

// The index of migration 0020; ties in relevance go to the newer article.
// The window count is taken before LIMIT: the total rides along with the
// page, so the index is read once.
constexpr const char* kSearchPreview =
    "SELECT id, url, publish_time, title, preview_text, image, COUNT(*) OVER () FROM article WHERE is_active = 1 "
    "AND MATCH(title, preview_text, text) AGAINST (? IN BOOLEAN MODE) "
    "ORDER BY MATCH(title, preview_text, text) AGAINST (? IN BOOLEAN MODE) DESC, publish_time DESC, id DESC LIMIT ?";
// Walks the table in id order, drafts included: passing the last id received as the next starting
// point continues after it without an OFFSET, so rows added or deleted meanwhile do not shift the
// position.
constexpr const char* kGetBatchAfterID =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE id > ? ORDER BY id LIMIT ?";
// Drafts are selected too, and the text columns are not fetched.
constexpr const char* kGetAllListing =
    "SELECT id, url, publish_time, title, is_active FROM article ORDER BY publish_time DESC, id DESC";

// Whether a row read for a public list may be listed: every column it needs
// read and its time parses. A row that may not is left out with one log line
// (once per list built: the lists are cached), so one odd row never takes a
// page down.
bool listable(std::int64_t id, const RowProblems& problems, const std::string& publishTime) {
  // Column notes come first; the time is parsed only when there are none, so a NULL publish_time
  // is reported as such and not as a date that fails to parse.
  std::string why = problems.Notes();
  if (why.empty()) {
    auto published = helpers::ParseDateTime(publishTime);
    if (published) return true;
    why = published.error().message;
  }
  base::logLine("article " + std::to_string(id) + " left out of a list: " + why);
  return false;
}

// Takes only the error, because after a failed scan the id may not have been read either.
void logUnreadRow(const base::Error& error) { base::logLine("article row left out of a list: " + error.message); }

// The columns of a preview (kGetAllPreview) that `rows` holds, then `extra`.
// Fails only when a row cannot be read at all; a row that reads but may not
// be listed gives nothing.
template <class... Extra>
base::Result<std::optional<models::ArticlePreview>> scanPreview(mysql::Rows& rows, Extra&... extra) {
  models::ArticlePreview preview;
  // Optionals let a NULL through the scan; whether it matters is decided per column below.
  std::optional<std::string> url, publishTime, title, previewText, image;
  // The extra targets are read by the same scan as the preview, so they are filled even when the
  // row is then judged unfit for a list.
  if (auto scanned = rows.scan(preview.ID, url, publishTime, title, previewText, image, extra...); !scanned) {
    return base::fail(scanned.error());
  }
  RowProblems problems;
  preview.URL = problems.Text(std::move(url), "url");
  preview.PublishTime = problems.Text(std::move(publishTime), "publish_time");
  preview.Title = problems.Text(std::move(title), "title");
  // The empty optional means "skip this row", already logged, as opposed to the error above. NULL
  // in preview_text or image is normal, so those two are converted after the check and add no
  // note.
  if (!listable(preview.ID, problems, preview.PublishTime)) return std::optional<models::ArticlePreview>();
  preview.PreviewText = ToNullableString(std::move(previewText));
  preview.Image = ToNullableString(std::move(image));
  return std::optional<models::ArticlePreview>(std::move(preview));
}

// Takes the query's result whole, so callers pass db.query straight in and a failed query comes
// back as the error of the list.
base::Result<std::vector<models::ArticlePreview>> readPreviews(base::Result<mysql::Rows> rows) {
  if (!rows) return base::fail(rows.error());
  std::vector<models::ArticlePreview> previews;
  while (rows->next()) {
    auto preview = scanPreview(*rows);
    if (!preview) {
      logUnreadRow(preview.error());
    } else if (*preview) {
      previews.push_back(std::move(**preview));
    }
  }
  // The loop also ends when reading breaks off midway; without this check a shortened list would
  // pass for a complete one.
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return previews;
}

// Turns a list made with LIMIT 1 into an optional. No row and a row left out by readPreviews look
// the same here: both give nothing.
base::Result<std::optional<models::ArticlePreview>> firstPreview(
    base::Result<std::vector<models::ArticlePreview>> previews) {
  if (!previews) return base::fail(previews.error());
  if (previews->empty()) return std::optional<models::ArticlePreview>();
  return std::optional<models::ArticlePreview>(std::move(previews->front()));
}

// Reads the columns of kGetByURL from a row or from the current row of a
// list. What an older database may hold reads as something the pages can
// show: a NULL text as none, a NULL format as HTML, the notes of
// `problems` for the rest (see RowProblems).
template <class Source>
base::Result<models::Article> scanArticle(Source& source, RowProblems& problems) {
  models::Article article;
  // is_active is read as text too, so a value that is no proper flag ends up as a note and not as
  // a failed scan.
  std::optional<std::string> url, publishTime, title, image, text, textFormat, textSource, previewText, metaKeywords,
      metaDesc, isActive;
  auto scanned = source.scan(article.ID, url, publishTime, title, image, text, textFormat, textSource, previewText,
                             metaKeywords, metaDesc, isActive);
  if (!scanned) return base::fail(scanned.error());
  article.URL = problems.Text(std::move(url), "url");
  article.PublishTime = problems.Text(std::move(publishTime), "publish_time");
  article.Title = problems.Text(std::move(title), "title");
  // A NULL text adds no note, so it does not keep the article out of a list.
  article.Text = std::move(text).value_or("");
  // Assigned only when present: otherwise the model's default "html" stands.
  if (textFormat) article.TextFormat = std::move(*textFormat);
  article.IsActive = problems.Flag(isActive, "is_active");
  article.TextSource = ToNullableString(std::move(textSource));
  article.Image = ToNullableString(std::move(image));
  article.PreviewText = ToNullableString(std::move(previewText));
  article.MetaKeywords = ToNullableString(std::move(metaKeywords));
  article.MetaDescription = ToNullableString(std::move(metaDesc));
  return article;
}

// One article is read however odd its row: the owner opens it to mend it.
base::Result<models::Article> readArticle(mysql::Row row) {
  // The notes are dropped on purpose: unlike in readArticles, they do not decide whether the
  // article is returned.
  RowProblems ignored;
  return scanArticle(row, ignored);
}

base::Result<std::vector<models::Article>> readArticles(base::Result<mysql::Rows> rows) {
  if (!rows) return base::fail(rows.error());
  std::vector<models::Article> articles;
  while (rows->next()) {
    // Fresh for each row, or the notes of one odd row would also exclude the rows after it.
    RowProblems problems;
    auto article = scanArticle(*rows, problems);
    if (!article) {
      logUnreadRow(article.error());
    } else if (listable(article->ID, problems, article->PublishTime)) {
      articles.push_back(std::move(*article));
    }
  }
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return articles;
}

}  // namespace

base::Result<std::vector<models::ArticlePreview>> ArticleRepository::GetAllPreview(const base::Context& ctx) const {
  return readPreviews(db.query(ctx, kGetAllPreview));
}

base::Result<std::vector<models::ArticlePreview>> ArticleRepository::GetPreviewByTagID(const base::Context& ctx,
                                                                                       std::int64_t tagID) const {
  return readPreviews(db.query(ctx, kGetPreviewByTagID, {tagID}));
}

base::Result<std::optional<models::Article>> ArticleRepository::GetByID(const base::Context& ctx,
                                                                        std::int64_t ID) const {
  // readArticle yields a plain article or an error; Found turns that into the optional this method
  // returns. Drafts are returned as well.
  return Found(readArticle(db.queryRow(ctx, kGetByID, {ID})));
}

base::Result<std::optional<models::Article>> ArticleRepository::GetByURL(const base::Context& ctx,
                                                                         std::string_view url) const {
  return Found(readArticle(db.queryRow(ctx, kGetByURL, {url})));
}

base::Result<std::optional<models::ArticlePreview>> ArticleRepository::GetPreviousPreview(
    const base::Context& ctx, const models::Article& article) const {
  // The time is bound twice, once for strictly earlier articles and once for the tie decided by
  // id. It has to be the stored form of the time, not one formatted for display.
  return firstPreview(
      readPreviews(db.query(ctx, kGetPreviousPreview, {article.PublishTime, article.PublishTime, article.ID})));
}

base::Result<std::optional<models::ArticlePreview>> ArticleRepository::GetNextPreview(
    const base::Context& ctx, const models::Article& article) const {
  return firstPreview(
      readPreviews(db.query(ctx, kGetNextPreview, {article.PublishTime, article.PublishTime, article.ID})));
}

base::Result<std::vector<models::Article>> ArticleRepository::GetNewestPublished(const base::Context& ctx,
                                                                                 std::int64_t limit) const {
  // The limit is applied by the database before odd rows are left out, so the list can be shorter
  // than the limit although more articles exist.
  return readArticles(db.query(ctx, kGetNewestPublished, {limit}));
}

base::Result<models::SearchResult> ArticleRepository::SearchPreview(const base::Context& ctx,
                                                                    std::string_view booleanQuery,
                                                                    std::int64_t limit) const {
  // The query text is bound twice, for the filter and for the relevance order, and both must be
  // the same text.
  auto rows = db.query(ctx, kSearchPreview, {booleanQuery, booleanQuery, limit});
  if (!rows) return base::fail(rows.error());
  models::SearchResult result;
  while (rows->next()) {
    // Each row carries the same total, so writing it again on each pass is harmless; with no rows
    // it stays 0. It counts matches before any row is left out: 23 matches with a limit of 10 and
    // one unlistable row on the page give 9 articles and a Total of 23.
    auto preview = scanPreview(*rows, result.Total);
    if (!preview) {
      logUnreadRow(preview.error());
    } else if (*preview) {
      result.Articles.push_back(std::move(**preview));
    }
  }
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return result;
}

base::Result<std::vector<models::Article>> ArticleRepository::GetNewestPublishedByTagID(const base::Context& ctx,
                                                                                        std::int64_t tagID,
                                                                                        std::int64_t limit) const {
  return readArticles(db.query(ctx, kGetNewestPublishedByTagID, {tagID, limit}));
}

// Does not use listable: a row with NULL or odd columns stays in the list and carries its notes in
// Problem. A publish_time that is present but not a date gets no note here;
// ConvertArticleListingModelsToDTO adds that one.
base::Result<std::vector<models::ArticleListing>> ArticleRepository::GetAllListing(const base::Context& ctx) const {
  auto rows = db.query(ctx, kGetAllListing);
  if (!rows) return base::fail(rows.error());
  std::vector<models::ArticleListing> listing;
  while (rows->next()) {
    models::ArticleListing entry;
    std::optional<std::string> url, publishTime, title, isActive;
    if (auto scanned = rows->scan(entry.ID, url, publishTime, title, isActive); !scanned) {
      logUnreadRow(scanned.error());  // an id that is not a number: no way to reach the row
      continue;
    }
    RowProblems problems;
    entry.URL = problems.Text(std::move(url), "url");
    entry.PublishTime = problems.Text(std::move(publishTime), "publish_time");
    entry.Title = problems.Text(std::move(title), "title");
    entry.IsActive = problems.Flag(isActive, "is_active");
    entry.Problem = problems.Notes();
    listing.push_back(std::move(entry));
  }
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return listing;
}

base::Result<std::vector<models::Article>> ArticleRepository::GetBatchAfterID(const base::Context& ctx,
                                                                              std::int64_t afterID,
                                                                              std::int64_t limit) const {
  // Goes through the list reader, so a row with notes or an unreadable time is logged and missing
  // from the batch, and a batch shorter than the limit does not prove that the table has ended.
  return readArticles(db.query(ctx, kGetBatchAfterID, {afterID, limit}));
}

}  // namespace repositories
