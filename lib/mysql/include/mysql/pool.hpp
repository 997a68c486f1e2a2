#pragma once
// A pool of connections to one database, shared by the whole process.
//
//   auto pool = mysql::Pool::open({.connect = {user, password, host, port, db}});
//   if (auto alive = (*pool)->ping(ctx); !alive) ...
//   auto rows = (*pool)->query(ctx, "SELECT id FROM t WHERE a = ?", {a});
//   std::int64_t n; auto found = (*pool)->queryRow(ctx, "SELECT COUNT(*) FROM t").scan(n);
//   auto done = (*pool)->exec(ctx, "DELETE FROM t WHERE id = ?", {id});
//
// Thread safety: every member may be called from any number of threads at
// once; each call borrows its own connection. Rows and Row are single-owner.
//
// Blocking: ping, query, query_row, exec and acquire block the calling thread
// for the network round trips (and for connecting when no idle connection is
// at hand); run them on worker threads that may block. Each wait is bounded:
// connecting by the connect limit, every packet by the read and write limits
// (ConnectParams), a wait for a free connection by max_wait, and a caller
// finding max_waiting others of its lane waiting fails at once (PoolParams);
// both refusals are ErrorKind::busy. Each takes a base::Context and fails
// with its error, without touching the server, when the context is already
// cancelled.
//
// Lanes: each call claims its connection for the lane of its context
// (base::Lane). Visitors and searches never hold the owner's reserve, and
// searches never more than their share (PoolParams), idle connections or
// not; the connection goes back to the pool when the call (or the lease, or
// the last Rows) is done.
//
// Failover: with more servers of a replicated database (PoolParams), new
// connections go to one of them at a time, as FailoverPolicy decides; a
// connection to any other is closed instead of reused.
//
// Dead connections: an idle connection that the server closed (a restart, a
// timeout on its side) is found before reuse and replaced. If a statement
// still finds its reused connection gone before anything ran, it is retried
// on another one, so a server restart does not fail the next call.
//
// Lifetime: the pool must outlive every Rows, Row and Lease it handed out.
// Destroying it (or close()) closes the idle connections.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/connection.hpp"
#include "mysql/connection_policy.hpp"
#include "mysql/error.hpp"
#include "mysql/exec_result.hpp"
#include "mysql/failover_policy.hpp"
#include "mysql/lease.hpp"
#include "mysql/param.hpp"
#include "mysql/pool_params.hpp"
#include "mysql/rows.hpp"

namespace mysql {

struct PoolStats {
  std::size_t open = 0;  // in use plus idle
  std::size_t idle = 0;
};

class Pool {
 public:
  // Makes a pool; connects to nothing yet. Does not block. Fails when the
  // owner's reserve leaves visitors no connection.
  static base::Result<std::unique_ptr<Pool>> open(PoolParams params);

  explicit Pool(PoolParams params);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // Borrows a connection (connecting when needed) and pings the server. The
  // connection stays idle in the pool afterwards.
  base::Status ping(const base::Context& ctx);

  // Runs a statement with `?` parameters and returns its rows.
  base::Result<Rows> query(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params = {});
  base::Result<Rows> query(const base::Context& ctx, std::string_view sql, std::span<const Param> params);

  // Runs a statement expected to return one row; see Row for what scan() reports.
  Row queryRow(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params = {});

  // Runs a statement that returns no rows (INSERT, UPDATE, DELETE, DDL).
  base::Result<ExecResult> exec(const base::Context& ctx, std::string_view sql,
                                std::initializer_list<Param> params = {});

  // Borrows a connection that looked alive when handed out.
  base::Result<Lease> acquire(const base::Context& ctx);

  // Runs `work` inside one transaction on one borrowed connection: every
  // statement it runs through the lease is committed together when it
  // succeeds, and rolled back when it fails, whose error is then returned.
  // Only the start is retried elsewhere when a reused connection proves
  // dead. Before the commit the server is asked whether the transaction is
  // still open (a cluster node may undo it without a word that reaches the
  // client); one that is not fails with an ErrorKind::rolledBack error. Commit and rollback run even if `ctx` was
  // cancelled meanwhile; a connection whose rollback failed is closed, which makes the server drop the transaction.
  // Blocks.
  base::Status transaction(const base::Context& ctx, const std::function<base::Status(Lease&)>& work);

  PoolStats stats() const;

  // For the stop: closes the idle connections now and every leased one when
  // it comes back; later calls fail with "mysql: pool closed". Does not wait
  // for leased connections.
  void close();

 private:
  friend class Lease;
  enum class Source { idleOrNew, newOnly };
  // What one lane holds and awaits; guarded by mutex_.
  struct LaneState {
    std::size_t held = 0;     // leased or connecting
    std::size_t waiting = 0;  // callers waiting for a connection to come back
    std::condition_variable returned;
  };
  static constexpr std::size_t kLanes = 3;  // one per base::Lane
  static std::size_t laneIndex(base::Lane lane) { return static_cast<std::size_t>(lane); }

  base::Result<Lease> acquire(const base::Context& ctx, Source source, bool& reused);
  // What the policy is told for a caller of `lane`; under mutex_.
  ClaimFacts claimFacts(base::Lane lane, Source source, std::chrono::steady_clock::duration waited, bool queued) const;
  // Wakes one waiter of each lane that has any; under mutex_.
  void wakeWaiters();
  void giveBack(Connection connection, base::Lane lane);
  // Connects to the server the failover policy prefers, or else to the next
  // that answers, which then becomes the one in use. Fails with the first
  // server's error.
  base::Result<Connection> connect();
  // Whether `connection` is on a server other than the one connections go to now; under mutex_.
  bool elsewhere(const Connection& connection, std::chrono::steady_clock::time_point now) const;

  // Runs `run(lease, prepared)` on a borrowed connection, retrying on another
  // one when a reused connection proves dead before the statement ran.
  template <class Run>
  auto withRetry(const base::Context& ctx, Run run) -> std::invoke_result_t<Run, Lease&, bool&>;

  const PoolParams params_;
  mutable std::mutex mutex_;
  struct Idle {
    Connection connection;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Idle> idle_;
  std::size_t open_ = 0;
  std::array<LaneState, kLanes> lanes_;
  // connect.host:port, then params_.failover: the servers as FailoverPolicy numbers them.
  std::vector<Endpoint> servers_;
  // Which server new connections go to.
  std::size_t server_ = 0;
  const FailoverPolicy failover_;
  // When a connection to server 0 was last tried while the pool was on another.
  std::chrono::steady_clock::time_point firstTriedAt_{};
  bool closed_ = false;
};

}  // namespace mysql
