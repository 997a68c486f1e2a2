#include "repositories/article_repository.hpp"

#include <optional>
#include <string>

#include "mysql/pool.hpp"
#include "repositories/nullable.hpp"

namespace repositories {
namespace {

constexpr const char* kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 "
    "ORDER BY publish_time DESC";
constexpr const char* kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, article_tag at "
    "WHERE a.is_active = 1 AND at.article_id = a.id AND at.tag_id = ? ORDER BY a.publish_time DESC";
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
constexpr const char* kGetNextPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = 1 "
    "AND (publish_time > ? OR (publish_time = ? AND id > ?)) ORDER BY publish_time, id LIMIT 1";
constexpr const char* kGetNewestPublished =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE is_active = 1 ORDER BY publish_time DESC, id DESC LIMIT ?";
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
constexpr const char* kGetBatchAfterID =
    "SELECT id, url, publish_time, title, image, text, text_format, text_source, preview_text, meta_keywords, "
    "meta_desc, is_active FROM article WHERE id > ? ORDER BY id LIMIT ?";
constexpr const char* kGetAllListing =
    "SELECT id, url, publish_time, title, is_active FROM article ORDER BY publish_time DESC, id DESC";

class articleRepository final : public interfaces::IArticleRepository {
 public:
  explicit articleRepository(mysql::Pool& db) : db(db) {}

  base::Result<std::vector<models::ArticlePreview>> GetAllPreview(const base::Context& ctx) const override {
    return readPreviews(db.query(ctx, kGetAllPreview));
  }

  base::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(const base::Context& ctx,
                                                                      std::int64_t tagID) const override {
    return readPreviews(db.query(ctx, kGetPreviewByTagID, {tagID}));
  }

  base::Result<models::Article> GetByID(const base::Context& ctx, std::int64_t ID) const override {
    return readArticle(db.queryRow(ctx, kGetByID, {ID}));
  }

  base::Result<models::Article> GetByURL(const base::Context& ctx, std::string_view url) const override {
    return readArticle(db.queryRow(ctx, kGetByURL, {url}));
  }

  base::Result<std::optional<models::ArticlePreview>> GetPreviousPreview(
      const base::Context& ctx, const models::Article& article) const override {
    return firstPreview(
        readPreviews(db.query(ctx, kGetPreviousPreview, {article.PublishTime, article.PublishTime, article.ID})));
  }

  base::Result<std::optional<models::ArticlePreview>> GetNextPreview(const base::Context& ctx,
                                                                     const models::Article& article) const override {
    return firstPreview(
        readPreviews(db.query(ctx, kGetNextPreview, {article.PublishTime, article.PublishTime, article.ID})));
  }

  base::Result<std::vector<models::Article>> GetNewestPublished(const base::Context& ctx,
                                                                std::int64_t limit) const override {
    return readArticles(db.query(ctx, kGetNewestPublished, {limit}));
  }

  base::Result<models::SearchResult> SearchPreview(const base::Context& ctx, std::string_view booleanQuery,
                                                   std::int64_t limit) const override {
    auto rows = db.query(ctx, kSearchPreview, {booleanQuery, booleanQuery, limit});
    if (!rows) return base::fail(rows.error());
    models::SearchResult result;
    while (rows->next()) {
      models::ArticlePreview preview;
      std::optional<std::string> previewText, image;
      auto scanned =
          rows->scan(preview.ID, preview.URL, preview.PublishTime, preview.Title, previewText, image, result.Total);
      if (!scanned) return base::fail(scanned.error());
      preview.PreviewText = ToNullableString(std::move(previewText));
      preview.Image = ToNullableString(std::move(image));
      result.Articles.push_back(std::move(preview));
    }
    if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
    return result;
  }

  base::Result<std::vector<models::Article>> GetNewestPublishedByTagID(const base::Context& ctx, std::int64_t tagID,
                                                                       std::int64_t limit) const override {
    return readArticles(db.query(ctx, kGetNewestPublishedByTagID, {tagID, limit}));
  }

  base::Result<std::vector<models::ArticleListing>> GetAllListing(const base::Context& ctx) const override {
    auto rows = db.query(ctx, kGetAllListing);
    if (!rows) return base::fail(rows.error());
    std::vector<models::ArticleListing> listing;
    while (rows->next()) {
      models::ArticleListing entry;
      auto scanned = rows->scan(entry.ID, entry.URL, entry.PublishTime, entry.Title, entry.IsActive);
      if (!scanned) return base::fail(scanned.error());
      listing.push_back(std::move(entry));
    }
    if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
    return listing;
  }

  base::Result<std::vector<models::Article>> GetBatchAfterID(const base::Context& ctx, std::int64_t afterID,
                                                             std::int64_t limit) const override {
    return readArticles(db.query(ctx, kGetBatchAfterID, {afterID, limit}));
  }

 private:
  static base::Result<std::vector<models::ArticlePreview>> readPreviews(base::Result<mysql::Rows> rows) {
    if (!rows) return base::fail(rows.error());
    std::vector<models::ArticlePreview> previews;
    while (rows->next()) {
      models::ArticlePreview preview;
      std::optional<std::string> previewText, image;
      auto scanned = rows->scan(preview.ID, preview.URL, preview.PublishTime, preview.Title, previewText, image);
      if (!scanned) return base::fail(scanned.error());
      preview.PreviewText = ToNullableString(std::move(previewText));
      preview.Image = ToNullableString(std::move(image));
      previews.push_back(std::move(preview));
    }
    if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
    return previews;
  }

  static base::Result<std::optional<models::ArticlePreview>> firstPreview(
      base::Result<std::vector<models::ArticlePreview>> previews) {
    if (!previews) return base::fail(previews.error());
    if (previews->empty()) return std::optional<models::ArticlePreview>();
    return std::optional<models::ArticlePreview>(std::move(previews->front()));
  }

  // Reads the columns of kGetByURL from a row or from the current row of a list.
  template <class Source>
  static base::Result<models::Article> scanArticle(Source& source) {
    models::Article article;
    std::optional<std::string> image, textSource, previewText, metaKeywords, metaDesc;
    auto scanned = source.scan(article.ID, article.URL, article.PublishTime, article.Title, image, article.Text,
                               article.TextFormat, textSource, previewText, metaKeywords, metaDesc, article.IsActive);
    if (!scanned) return base::fail(scanned.error());
    article.TextSource = ToNullableString(std::move(textSource));
    article.Image = ToNullableString(std::move(image));
    article.PreviewText = ToNullableString(std::move(previewText));
    article.MetaKeywords = ToNullableString(std::move(metaKeywords));
    article.MetaDescription = ToNullableString(std::move(metaDesc));
    return article;
  }

  static base::Result<models::Article> readArticle(mysql::Row row) { return scanArticle(row); }

  static base::Result<std::vector<models::Article>> readArticles(base::Result<mysql::Rows> rows) {
    if (!rows) return base::fail(rows.error());
    std::vector<models::Article> articles;
    while (rows->next()) {
      auto article = scanArticle(*rows);
      if (!article) return base::fail(article.error());
      articles.push_back(std::move(*article));
    }
    if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
    return articles;
  }

  mysql::Pool& db;
};

}  // namespace

std::unique_ptr<interfaces::IArticleRepository> NewArticleRepository(mysql::Pool& db) {
  return std::make_unique<articleRepository>(db);
}

}  // namespace repositories
