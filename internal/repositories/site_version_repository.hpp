#pragma once
// The site version over the shared connection pool.

#include <cstdint>
#include <functional>

#include "base/context.hpp"
#include "base/error.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Lease;
class Pool;
}  // namespace mysql

namespace repositories {

// The site version: one counter that every admin write raises in its own
// transaction, so that each instance over the same database can tell that
// its cached pages are stale. The pool must outlive the repository. Every
// call blocks on the database.
class SiteVersionRepository {
 public:
  explicit SiteVersionRepository(mysql::Pool& db) : db(db) {}

  base::Result<std::uint64_t> Get(const base::Context& ctx) const;

 private:
  mysql::Pool& db;
};

// Every admin write goes through here: `work` runs in one transaction that
// also raises the site version, so the version moves exactly when the change
// commits and other instances see it on their next check. The version it
// raised goes to `raises` once committed: this instance's own watch then
// leaves its cache alone, the writer having emptied it. As
// mysql::retriedTransaction otherwise (rolled back, with work's error, when
// work fails; run again when the server undid it for a clash, so `work` sets
// what it reports instead of adding to it). Blocks.
base::Status SiteTransaction(mysql::Pool& db, coherence::OwnRaises& raises, const base::Context& ctx,
                             const std::function<base::Status(mysql::Lease&)>& work);

}  // namespace repositories
