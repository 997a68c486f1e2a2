#pragma once
// Every write of articles and their tag links, beside the article
// repository, which only reads. Prepared statements only; each operation is
// one transaction on one connection of the shared pool.

#include <cstdint>
#include <set>

#include "base/context.hpp"
#include "base/error.hpp"
#include "models/article.hpp"
#include "repositories/write_outcome.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// What Create made of a new article.
struct ArticleCreation {
  // stored, or addressTaken when another article has the URL.
  WriteOutcome Outcome = WriteOutcome::stored;
  // The database's number for the stored article (0 when not stored).
  std::int64_t ID = 0;
};

// Writes articles and their tag links. Each call is one transaction: all of
// it is stored, or, on any failure or refusal, nothing. Tag numbers that
// name no tag are left out of the links. The pool must outlive the writer;
// no state of its own, share it between threads freely. Every call blocks
// its caller for the statements' duration.
class ArticleWriter {
 public:
  ArticleWriter(mysql::Pool& db, coherence::OwnRaises& raises) : db(db), raises(raises) {}

  // Stores a new article (its ID is ignored) with links to `tagIDs`.
  base::Result<ArticleCreation> Create(const base::Context& ctx, const models::Article& article,
                                       const std::set<std::int64_t>& tagIDs) const;
  // Changes the row `article.ID` and makes `tagIDs` its only links; notFound
  // when there is no such article, addressTaken when another has the URL.
  base::Result<WriteOutcome> Update(const base::Context& ctx, const models::Article& article,
                                    const std::set<std::int64_t>& tagIDs) const;
  // Makes `tagIDs` the article's only links; notFound when there is no such
  // article.
  base::Result<WriteOutcome> ReplaceTags(const base::Context& ctx, std::int64_t articleID,
                                         const std::set<std::int64_t>& tagIDs) const;
  // Removes the article and its links; notFound when there is none.
  base::Result<WriteOutcome> Delete(const base::Context& ctx, std::int64_t articleID) const;

 private:
  mysql::Pool& db;
  coherence::OwnRaises& raises;
};

}  // namespace repositories
