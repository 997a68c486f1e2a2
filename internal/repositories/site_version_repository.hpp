#pragma once
// The site version over the shared connection pool.

#include <functional>
#include <memory>

#include "base/error.hpp"
#include "interfaces/isite_version_repository.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Lease;
class Pool;
}  // namespace mysql

namespace repositories {

// The pool must outlive the repository. Every call blocks on the database.
std::unique_ptr<interfaces::ISiteVersionRepository> NewSiteVersionRepository(mysql::Pool& db);

// Every admin write goes through here: `work` runs in one transaction that
// also raises the site version, so the version moves exactly when the change
// commits and other instances see it on their next check. The version it
// raised goes to `raises` once committed: this instance's own watch then
// leaves its cache alone, the writer having emptied it. As
// mysql::Pool::transaction otherwise (rolled back, with work's error, when
// work fails). Blocks.
base::Status SiteTransaction(mysql::Pool& db, coherence::OwnRaises& raises, const base::Context& ctx,
                             const std::function<base::Status(mysql::Lease&)>& work);

}  // namespace repositories
