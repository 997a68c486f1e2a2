/*
 * Keeps each address's run of failed logins in a database table. countFailure works in one
 * transaction: it locks the address's row, lets the caller's `count` turn the stored run into the
 * new one, writes that back and clears out old rows. forget deletes one address's row with a
 * single statement. Times are stored as milliseconds since the clock's epoch, converted by
 * millisOf and timeOf, and database errors are returned to the caller.
 */
#include "services/db/login_failure_table.hpp"

#include <chrono>
#include <cstdint>

#include "mysql/error.hpp"
#include "mysql/retried_transaction.hpp"
#include "mysql/rows.hpp"

namespace db {
namespace {

using Run = http::LoginThrottle::Run;
using Clock = http::LoginThrottle::Clock;

// FOR UPDATE keeps a found row locked, so two failures of one address at the same moment cannot
// both read the same count and lose one of the two.
constexpr const char* kLock =
    "SELECT failures, run_start_ms, refused_until_ms FROM login_failure WHERE address = ? FOR UPDATE";
// The first failure of an address inserts its row and later ones overwrite it; this relies on a
// unique key on `address`.
constexpr const char* kStore =
    "INSERT INTO login_failure (address, failures, run_start_ms, refused_until_ms) VALUES (?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE failures = VALUES(failures), run_start_ms = VALUES(run_start_ms), "
    "refused_until_ms = VALUES(refused_until_ms)";
constexpr const char* kForget = "DELETE FROM login_failure WHERE address = ?";
// Runs this old are over under any sensible settings: their rows go, so that
// the table holds only the addresses guessing lately.
constexpr const char* kForgetOld = "DELETE FROM login_failure WHERE run_start_ms < ? AND refused_until_ms < ?";
constexpr std::chrono::hours kOld{24};

// Anything finer than a millisecond is cut off, so a run read back can start slightly earlier than
// the one that was stored.
std::int64_t millisOf(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

Clock::time_point timeOf(std::int64_t millis) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(millis)));
}

// The row of `address` as a run, locked until the transaction ends; Run{} when there is none.
base::Result<Run> lockedRun(mysql::Lease& lease, const base::Context& ctx, std::string_view address) {
  std::int64_t failures = 0, runStart = 0, refusedUntil = 0;
  auto scanned = lease.queryRow(ctx, kLock, {address}).scan(failures, runStart, refusedUntil);
  // A missing row is the normal case of an address without failures, so it must not end as an
  // error.
  if (!scanned && scanned.error() == mysql::kNoRows) return Run{};
  if (!scanned) return base::fail(scanned.error());
  return Run{static_cast<std::size_t>(failures), timeOf(runStart), timeOf(refusedUntil)};
}

class loginFailureTable final : public http::LoginFailureStore {
 public:
  explicit loginFailureTable(mysql::Pool& pool) : pool(pool) {}

  base::Result<Run> countFailure(std::string_view address, const Count& count) override {
    const base::Context ctx;
    Run counted;
    auto done = mysql::retriedTransaction(pool, ctx, [&](mysql::Lease& lease) -> base::Status {
      auto stored = lockedRun(lease, ctx, address);
      if (!stored) return base::fail(stored.error());
      // Assigned afresh from the row just read, not added to, so running the transaction again
      // does not count the failure twice. `count` may therefore be called more than once.
      counted = count(*stored);
      auto written = lease.exec(ctx, kStore,
                                {address, static_cast<std::int64_t>(counted.failures), millisOf(counted.runStart),
                                 millisOf(counted.refusedUntil)});
      if (!written) return base::fail(written.error());
      const std::int64_t now = millisOf(Clock::now());
      const std::int64_t old = std::chrono::duration_cast<std::chrono::milliseconds>(kOld).count();
      // Both times must have passed: a run begun 30 hours ago whose refusal lasts another hour
      // keeps its row.
      auto cleared = lease.exec(ctx, kForgetOld, {now - old, now});
      if (!cleared) return base::fail(cleared.error());
      return {};
    });
    if (!done) return base::fail(done.error());
    return counted;
  }

  base::Status forget(std::string_view address) override {
    // Deleting an address that has no row changes nothing and still succeeds.
    auto done = pool.exec(base::Context{}, kForget, {address});
    if (!done) return base::fail(done.error());
    return {};
  }

 private:
  mysql::Pool& pool;
};

}  // namespace

// The store holds only a reference to `pool`, which must outlive every shared owner of the store.
std::shared_ptr<http::LoginFailureStore> NewLoginFailureTable(mysql::Pool& pool) {
  return std::make_shared<loginFailureTable>(pool);
}

}  // namespace db
