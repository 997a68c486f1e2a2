#pragma once
// The article repository over the shared connection pool. It only reads;
// article_writer.hpp beside it holds every write.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/article.hpp"

namespace mysql {
class Pool;
}

namespace repositories {

// Reads articles. A public list leaves out, with one log line each, the rows
// it cannot show (a NULL where a value is needed, a time that does not
// parse), so every record it returns has a publication time that parses;
// it fails only when the statement does. The admin's listing keeps every row
// it can reach and marks the odd ones (ArticleListing::Problem). Single-row
// reads read an odd row as well as they can (a NULL as empty text, an
// is_active other than 1 as a draft) and give nothing when no row matches.
//
// The pool must outlive the repository. It holds no state of its own; share
// it between threads freely. Every call blocks its caller for the
// statement's duration.
class ArticleRepository {
 public:
  explicit ArticleRepository(mysql::Pool& db) : db(db) {}

  base::Result<std::vector<models::ArticlePreview>> GetAllPreview(const base::Context& ctx) const;
  base::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(const base::Context& ctx,
                                                                      std::int64_t tagID) const;
  base::Result<std::optional<models::Article>> GetByID(const base::Context& ctx, std::int64_t ID) const;
  base::Result<std::optional<models::Article>> GetByURL(const base::Context& ctx, std::string_view url) const;

  // The published articles just older and just newer than `article` in the
  // order of the lists (publication time, then id); nothing at either end.
  base::Result<std::optional<models::ArticlePreview>> GetPreviousPreview(const base::Context& ctx,
                                                                         const models::Article& article) const;
  base::Result<std::optional<models::ArticlePreview>> GetNextPreview(const base::Context& ctx,
                                                                     const models::Article& article) const;
  // The `limit` newest published articles in full, newest first (feeds).
  base::Result<std::vector<models::Article>> GetNewestPublished(const base::Context& ctx, std::int64_t limit) const;
  // Published articles matching `booleanQuery` (the text of MATCH ... AGAINST
  // in boolean mode, bound as a parameter), best match first, at most `limit`,
  // and how many match in all; one statement reads both.
  base::Result<models::SearchResult> SearchPreview(const base::Context& ctx, std::string_view booleanQuery,
                                                   std::int64_t limit) const;
  base::Result<std::vector<models::Article>> GetNewestPublishedByTagID(const base::Context& ctx, std::int64_t tagID,
                                                                       std::int64_t limit) const;
  // Every article, published or not, newest first (the admin's list).
  base::Result<std::vector<models::ArticleListing>> GetAllListing(const base::Context& ctx) const;
  // Up to `limit` articles in full, published or not, with ids above
  // `afterID`, in id order: a walk over every article, one batch at a time.
  base::Result<std::vector<models::Article>> GetBatchAfterID(const base::Context& ctx, std::int64_t afterID,
                                                             std::int64_t limit) const;

 private:
  mysql::Pool& db;
};

}  // namespace repositories
