#pragma once
// The tag repository over the shared connection pool: reads tags and links,
// and is the one place that writes (rows of `tag` only).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/tag.hpp"
#include "repositories/write_outcome.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// Reads and writes tags; single-row reads give nothing when no row matches.
// Every write raises the site version in its own transaction. The pool must
// outlive the repository; no state of its own, share it between threads
// freely. Every call blocks its caller for the statement's duration.
class TagRepository {
 public:
  TagRepository(mysql::Pool& db, coherence::OwnRaises& raises) : db(db), raises(raises) {}

  base::Result<std::vector<models::Tag>> GetAll(const base::Context& ctx) const;
  base::Result<std::vector<models::Tag>> GetAllUsed(const base::Context& ctx) const;
  base::Result<std::vector<models::Tag>> GetByArticleID(const base::Context& ctx, std::int64_t ID) const;
  base::Result<std::optional<models::Tag>> GetByID(const base::Context& ctx, std::int64_t ID) const;
  base::Result<std::optional<models::Tag>> GetByURL(const base::Context& ctx, std::string_view tag) const;
  // Every tag that a published article carries, with the publication time
  // of the newest such article (the sitemap's lastmod), ordered by url.
  base::Result<std::vector<models::UsedTag>> GetAllUsedLastPublished(const base::Context& ctx) const;
  base::Result<bool> IsUsed(const base::Context& ctx, std::int64_t ID) const;
  // stored, or addressTaken when another tag has the URL.
  base::Result<WriteOutcome> Add(const base::Context& ctx, const models::Tag& m) const;
  // As Add; a tag that is not there changes nothing and counts as stored.
  base::Result<WriteOutcome> Update(const base::Context& ctx, const models::Tag& m) const;
  // A tag that is not there is no error.
  base::Status Delete(const base::Context& ctx, std::int64_t ID) const;

 private:
  mysql::Pool& db;
  coherence::OwnRaises& raises;
};

}  // namespace repositories
