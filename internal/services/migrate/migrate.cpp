/*
 * Runs the whole migration on one leased connection, under a named database lock. Apply takes the
 * lock, applyPending does the work, and the lock is released whether that succeeded or not. The
 * work itself goes in a fixed order: make sure the ledger table exists, read what it lists, read
 * the folder, refuse a database that is ahead of the folder, then run and record each pending
 * file. The first error ends the run and travels back as a message.
 */
#include "services/migrate/migrate.hpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/context.hpp"
#include "base/log.hpp"
#include "mysql/rows.hpp"
#include "mysql/script.hpp"
#include "services/migrate/plan.hpp"

namespace migrate {
namespace {

// Long enough for another process to finish a slow ALTER on a big table.
constexpr std::int64_t kLockWaitSeconds = 600;

// MySQL allows lock names of at most 64 characters. The prefix takes 17, which leaves 47 for the
// database name. The release below must build exactly the same name.
constexpr const char* kTakeLock = "SELECT GET_LOCK(LEFT(CONCAT('velbrook.migrate.', DATABASE()), 64), ?)";
constexpr const char* kReleaseLock = "SELECT RELEASE_LOCK(LEFT(CONCAT('velbrook.migrate.', DATABASE()), 64))";
constexpr const char* kTableExists =
    "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = ?";
// The binary collation keeps names that differ only in case apart, as the comparisons in the plan
// do.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migration ("
    "name VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "applied_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (name)) ENGINE=InnoDB";
constexpr const char* kApplied = "SELECT name FROM schema_migration";
constexpr const char* kRecord = "INSERT IGNORE INTO schema_migration (name) VALUES (?)";

const base::Context kNeverCancelled;

base::Result<bool> tableExists(mysql::Lease& lease, std::string_view table) {
  std::int64_t count = 0;
  // COUNT gives a row even for a missing table, so a failed scan is a real error and not a "no".
  if (auto scanned = lease.queryRow(kNeverCancelled, kTableExists, {table}).scan(count); !scanned) {
    return base::fail(scanned.error());
  }
  return count > 0;
}

// Makes the table of applied migrations. A site made from the old schema
// file has the blog's tables and no such table: it holds the baseline.
base::Status prepareLedger(mysql::Lease& lease) {
  auto ledger = tableExists(lease, "schema_migration");
  if (!ledger) return base::fail(ledger.error());
  if (*ledger) return {};
  auto legacy = tableExists(lease, "article");
  if (!legacy) return base::fail(legacy.error());
  if (auto made = lease.exec(kNeverCancelled, kCreateTable); !made) return base::fail(made.error());
  // A new database starts with an empty ledger, so the baseline file runs like the others.
  if (!*legacy) return {};
  if (auto recorded = lease.exec(kNeverCancelled, kRecord, {kBaseline}); !recorded) {
    return base::fail(recorded.error());
  }
  base::logLine("migrations: the tables were made before migrations, " + std::string(kBaseline) +
                " recorded as applied");
  return {};
}

base::Result<std::set<std::string>> appliedNames(mysql::Lease& lease) {
  auto rows = lease.query(kNeverCancelled, kApplied);
  if (!rows) return base::fail(rows.error());
  std::set<std::string> names;
  while (rows->next()) {
    std::string name;
    if (auto scanned = rows->scan(name); !scanned) return base::fail(scanned.error());
    names.insert(std::move(name));
  }
  // next() also returns false when reading breaks off. Without this check a partial list would
  // pass for the full one, and migrations already applied would run again.
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return names;
}

base::Result<std::vector<std::string>> migrationFiles(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(dir, ec);
  if (ec) return base::fail("migrations: cannot read " + dir.string() + ": " + ec.message());
  std::vector<std::string> names;
  // The directory gives its entries in no particular order; Pending sorts them later.
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".sql") continue;
    // Other kinds of file are skipped, but a misnamed .sql file stops everything, so a migration
    // cannot be left out unnoticed.
    if (!IsMigrationName(name)) {
      return base::fail("migrations: " + name + " is not named NNNN-name.sql");
    }
    names.push_back(name);
  }
  return names;
}

base::Result<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail("cannot open the file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

base::Status applyOne(mysql::Lease& lease, const std::filesystem::path& dir, const std::string& name) {
  auto fail = [&](const base::Error& error) { return base::fail("migration " + name + ": " + error.message); };
  auto script = readFile(dir / name);
  if (!script) return fail(script.error());
  for (std::string_view statement : mysql::splitStatements(*script)) {
    if (auto done = lease.execute(kNeverCancelled, statement); !done) return fail(done.error());
  }
  // Recorded only after the last statement, so a file that failed halfway stays pending and starts
  // again from its first statement.
  if (auto recorded = lease.exec(kNeverCancelled, kRecord, {name}); !recorded) return fail(recorded.error());
  base::logLine("migration " + name + " applied");
  return {};
}

base::Status applyPending(mysql::Lease& lease, const std::filesystem::path& dir) {
  if (auto prepared = prepareLedger(lease); !prepared) return base::fail("migrations: " + prepared.error().message);
  auto applied = appliedNames(lease);
  if (!applied) return base::fail("migrations: " + applied.error().message);
  auto files = migrationFiles(dir);
  // Passed on as it is: migrationFiles has already put "migrations: " in front.
  if (!files) return base::fail(files.error());
  // Its tables may no longer be what this version reads and writes.
  if (auto unknown = Unknown(*files, *applied); !unknown.empty()) {
    return base::fail("the database was migrated by a newer version: " + unknown.front());
  }
  for (const std::string& name : Pending(std::move(*files), *applied)) {
    if (auto done = applyOne(lease, dir, name); !done) return done;
  }
  return {};
}

}  // namespace

base::Status Apply(mysql::Pool& db, const std::filesystem::path& dir) {
  auto lease = db.acquire(kNeverCancelled);
  if (!lease) return base::fail("migrations: " + lease.error().message);
  // GET_LOCK gives 1 when taken, 0 on timeout and NULL on an error; the optional holds the NULL,
  // which also differs from "1".
  std::optional<std::string> lockText;
  if (auto scanned = lease->queryRow(kNeverCancelled, kTakeLock, {kLockWaitSeconds}).scan(lockText); !scanned) {
    return base::fail("migrations: " + scanned.error().message);
  }
  if (lockText != "1") return base::fail("migrations: another process kept the migration lock too long");

  // Kept instead of returned at once, so that the release below runs after a failure too. A named
  // lock belongs to its session, so taking, working and releasing all use this lease.
  base::Status done = applyPending(*lease, dir);
  // A lock left behind would hold up the next start for its whole wait.
  if (auto released = lease->execute(kNeverCancelled, kReleaseLock); !released) lease->connection().markBroken();
  return done;
}

}  // namespace migrate
