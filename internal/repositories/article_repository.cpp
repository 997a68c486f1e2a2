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
    return readArticle(db.query_row(ctx, kGetByID, {ID}));
  }

  base::Result<models::Article> GetByURL(const base::Context& ctx, std::string_view url) const override {
    return readArticle(db.query_row(ctx, kGetByURL, {url}));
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

  static base::Result<models::Article> readArticle(mysql::Row row) {
    models::Article article;
    std::optional<std::string> image, textSource, previewText, metaKeywords, metaDesc;
    auto scanned = row.scan(article.ID, article.URL, article.PublishTime, article.Title, image, article.Text,
                            article.TextFormat, textSource, previewText, metaKeywords, metaDesc, article.IsActive);
    if (!scanned) return base::fail(scanned.error());
    article.TextSource = ToNullableString(std::move(textSource));
    article.Image = ToNullableString(std::move(image));
    article.PreviewText = ToNullableString(std::move(previewText));
    article.MetaKeywords = ToNullableString(std::move(metaKeywords));
    article.MetaDescription = ToNullableString(std::move(metaDesc));
    return article;
  }

  mysql::Pool& db;
};

}  // namespace

std::unique_ptr<interfaces::IArticleRepository> NewArticleRepository(mysql::Pool& db) {
  return std::make_unique<articleRepository>(db);
}

}  // namespace repositories
