#pragma once
#include <cstdint>
#include <set>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/article.hpp"

namespace interfaces {

// What a write reports when another article already has the URL (the
// database's unique key refused the row).
inline const base::Error DuplicateArticleURL{"article: url already taken"};

// Writes articles and their tag links. Each call is one transaction: all of
// it is stored, or, on any failure, nothing. Tag numbers that name no tag
// are left out of the links. Safe from any thread; every call blocks its
// caller for the statements' duration.
class IArticleWriter {
 public:
  virtual ~IArticleWriter() = default;
  // Stores a new article (its ID is ignored) with links to `tagIDs`; the
  // database's number for it.
  virtual base::Result<std::int64_t> Create(const base::Context& ctx, const models::Article& article,
                                            const std::set<std::int64_t>& tagIDs) const = 0;
  // Changes the row `article.ID` and makes `tagIDs` its only links;
  // mysql::kNoRows when there is no such article.
  virtual base::Status Update(const base::Context& ctx, const models::Article& article,
                              const std::set<std::int64_t>& tagIDs) const = 0;
  // Makes `tagIDs` the article's only links; mysql::kNoRows when there is no
  // such article.
  virtual base::Status ReplaceTags(const base::Context& ctx, std::int64_t articleID,
                                   const std::set<std::int64_t>& tagIDs) const = 0;
  // Removes the article and its links; mysql::kNoRows when there is none.
  virtual base::Status Delete(const base::Context& ctx, std::int64_t articleID) const = 0;
};

}  // namespace interfaces
