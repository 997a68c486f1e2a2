#include "mysql/pool.hpp"

#include "base/log.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

#include "mysql/connection_policy.hpp"
#include "mysql/error.hpp"
#include "statement.hpp"

namespace mysql {
namespace {

// How often a caller waiting for a free connection (only with max_open set)
// looks at its context and its time limit again; a returned connection wakes
// one waiter of each lane at once.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// Reused connections that may turn out dead before a fresh one is forced;
// after a restart every idle connection is dead, and at most max_idle are kept.
constexpr int kReusedAttempts = 2;

// A statement may be retried elsewhere only when its connection was already
// gone (or its cluster node had stopped serving) before the server accepted
// it, so it cannot have run.
bool retryable(const base::Error& error, bool prepared) {
  const int code = error.codeIn(kErrorDomain);
  return !prepared && (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == ER_UNKNOWN_COM_ERROR);
}

std::string_view laneName(base::Lane lane) {
  switch (lane) {
    case base::Lane::visitor: return "visitors";
    case base::Lane::search: return "searches";
    case base::Lane::owner: return "the owner";
  }
  return "?";
}

// A refusal the caller can tell from the server's errors (ErrorKind::busy).
base::Error noFreeConnection(const PoolParams& params, base::Lane lane, bool crowded) {
  std::string message = "mysql: no free connection for " + std::string(laneName(lane));
  if (crowded) {
    message +=
        " (" + std::to_string(params.maxOpen) + " open, " + std::to_string(params.maxWaiting) + " callers waiting)";
  } else {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(params.maxWait).count();
    message += " within " + std::to_string(waited) + " ms (" + std::to_string(params.maxOpen) + " open)";
  }
  return base::Error{.message = std::move(message), .code = kPoolBusy, .domain = &kPoolErrorDomain};
}

// A cluster node undoes a transaction whose rows a replicated write took
// (ErrorKind::rolledBack) and says so in its answer to the next command; but
// when that command is the close of a statement, which has no answer, the
// news is lost, and a COMMIT would then succeed with nothing left to commit.
// So before the commit the server is asked whether the transaction is still
// open; one that is not is reported as undone.
base::Status stillOpen(Connection& connection) {
  auto open = connection.inTransaction();
  if (!open) return base::fail(open.error());
  if (!*open) {
    return base::fail(numberedError(ER_LOCK_DEADLOCK,
                                    "Error 1213 (40001): the transaction was undone by the server "
                                    "before its commit"));
  }
  return {};
}

// Whether the server of a new connection serves statements, as
// FailoverPolicy::serves decides from what the server says of itself.
base::Status serving(Connection& connection) {
  constexpr std::string_view kState =
      "SELECT @@wsrep_on, (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME = 'WSREP_READY')";
  bool prepared = false;
  auto state = Statement::run(connection, kState, {}, prepared);
  // A server built without cluster support does not know the variable.
  if (!state && state.error().codeIn(kErrorDomain) == ER_UNKNOWN_SYSTEM_VARIABLE) return {};
  if (!state) return base::fail(state.error());
  auto row = (*state)->fetch();
  if (!row) return base::fail(row.error());
  if (!*row) return base::fail("mysql: the server did not say whether it serves");
  if (!FailoverPolicy::serves((*state)->cell(0) == "1", (*state)->cell(1))) {
    return base::fail(numberedError(ER_UNKNOWN_COM_ERROR,
                                    "mysql: a cluster node that does not serve now "
                                    "(wsrep_ready is not ON)"));
  }
  return {};
}

}  // namespace

base::Result<std::unique_ptr<Pool>> Pool::open(PoolParams params) {
  if (params.maxOpen > 0 && params.ownerReserve >= params.maxOpen) {
    return base::fail("mysql: owner_reserve (" + std::to_string(params.ownerReserve) + ") must be below max_open (" +
                      std::to_string(params.maxOpen) + ")");
  }
  return std::make_unique<Pool>(std::move(params));
}

Pool::Pool(PoolParams params)
    : params_(std::move(params)), failover_(params_.failover.size() + 1, params_.returnAfter) {
  servers_.push_back(Endpoint{params_.connect.host, params_.connect.port});
  servers_.insert(servers_.end(), params_.failover.begin(), params_.failover.end());
}

Pool::~Pool() = default;

PoolStats Pool::stats() const {
  std::lock_guard lock(mutex_);
  return PoolStats{open_, idle_.size()};
}

base::Result<Lease> Pool::acquire(const base::Context& ctx) {
  bool reused = false;
  return acquire(ctx, Source::idleOrNew, reused);
}

ClaimFacts Pool::claimFacts(base::Lane lane, Source source, std::chrono::steady_clock::duration waited,
                            bool queued) const {
  const LaneState& mine = lanes_[laneIndex(lane)];
  return ClaimFacts{
      .lane = lane,
      .open = open_,
      .idle = source == Source::idleOrNew ? idle_.size() : 0,
      .heldByVisitors = lanes_[laneIndex(base::Lane::visitor)].held + lanes_[laneIndex(base::Lane::search)].held,
      .heldBySearches = lanes_[laneIndex(base::Lane::search)].held,
      .waited = waited,
      .waiting = mine.waiting - (queued ? 1 : 0),
      .queued = queued,
  };
}

void Pool::wakeWaiters() {
  for (LaneState& lane : lanes_) {
    if (lane.waiting > 0) lane.returned.notify_one();
  }
}

base::Result<Lease> Pool::acquire(const base::Context& ctx, Source source, bool& reused) {
  reused = false;
  if (auto live = ctx.check(); !live) return base::fail(live.error());
  const base::Lane lane = ctx.lane();
  LaneState& mine = lanes_[laneIndex(lane)];
  const auto asked = std::chrono::steady_clock::now();
  bool queued = false;
  std::unique_lock lock(mutex_);
  // Leaves the count of waiting callers as it found it, on every way out.
  auto leave = [&] {
    if (queued) --mine.waiting;
    queued = false;
  };
  for (;;) {
    if (closed_) {
      leave();
      return base::fail("mysql: pool closed");
    }
    const auto waited = std::chrono::steady_clock::now() - asked;
    const ClaimDecision decision = decideClaim(params_, claimFacts(lane, source, waited, queued));
    if (decision == ClaimDecision::takeIdle) {
      leave();
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      ++mine.held;
      const auto now = std::chrono::steady_clock::now();
      const bool moved = elsewhere(idle.connection, now);
      lock.unlock();
      IdleFacts facts{now - idle.connection.openedAt(), now - idle.since, idle.connection.peerClosed(), moved};
      if (decideAcquire(params_, facts) == AcquireDecision::reuse) {
        reused = true;
        return Lease(*this, std::move(idle.connection), lane);
      }
      {
        Connection closing = std::move(idle.connection);  // closed outside the lock
      }
      lock.lock();
      --mine.held;
      --open_;
      wakeWaiters();
      continue;
    }
    if (decision == ClaimDecision::openNew) {
      leave();
      ++open_;
      ++mine.held;
      break;
    }
    if (decision == ClaimDecision::giveUp) {
      const bool crowded = !queued;
      leave();
      return base::fail(noFreeConnection(params_, lane, crowded));
    }
    if (!queued) {
      ++mine.waiting;
      queued = true;
    }
    mine.returned.wait_for(lock, kWaitSlice);
    if (auto live = ctx.check(); !live) {
      leave();
      return base::fail(live.error());
    }
  }
  lock.unlock();
  auto connection = connect();
  if (!connection) {
    lock.lock();
    --mine.held;
    --open_;
    wakeWaiters();
    return base::fail(connection.error());
  }
  return Lease(*this, std::move(*connection), lane);
}

bool Pool::elsewhere(const Connection& connection, std::chrono::steady_clock::time_point now) const {
  if (params_.failover.empty()) return false;
  return connection.endpoint() != servers_[failover_.preferred(server_, now - firstTriedAt_)];
}

base::Result<Connection> Pool::connect() {
  if (params_.failover.empty()) return Connection::open(params_.connect);
  std::size_t inUse = 0;
  std::chrono::steady_clock::duration sinceFirstTried{};
  {
    std::lock_guard lock(mutex_);
    inUse = server_;
    sinceFirstTried = std::chrono::steady_clock::now() - firstTriedAt_;
  }
  std::optional<base::Error> firstError;
  for (const std::size_t server : failover_.connectOrder(inUse, sinceFirstTried)) {
    ConnectParams params = params_.connect;
    params.host = servers_[server].host;
    params.port = servers_[server].port;
    auto connection = Connection::open(params);
    if (connection) {
      if (auto serves = serving(*connection); !serves) connection = base::fail(serves.error());
    }
    if (connection) {
      std::lock_guard lock(mutex_);
      if (server != server_) {
        server_ = server;
        base::logLine("database: now using " + params.host + ":" + params.port);
      }
      return connection;
    }
    if (server == 0) {
      std::lock_guard lock(mutex_);
      firstTriedAt_ = std::chrono::steady_clock::now();
    }
    if (!firstError) firstError = connection.error();
  }
  return base::fail(std::move(*firstError));
}

void Pool::giveBack(Connection connection, base::Lane lane) {
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  --lanes_[laneIndex(lane)].held;
  ReturnFacts facts{now - connection.openedAt(), connection.broken(), idle_.size(), elsewhere(connection, now)};
  if (!closed_ && decideReturn(params_, facts) == ReturnDecision::keepIdle) {
    idle_.push_back(Idle{std::move(connection), now});
    wakeWaiters();
    return;
  }
  --open_;
  wakeWaiters();
  lock.unlock();
  // `connection` is closed here, outside the lock: closing says goodbye to the server.
}

void Pool::close() {
  std::vector<Idle> closing;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closing.swap(idle_);
    open_ -= closing.size();
    for (LaneState& lane : lanes_) lane.returned.notify_all();
  }
  // `closing` goes here, outside the lock: each connection says goodbye to the server.
}

template <class Run>
auto Pool::withRetry(const base::Context& ctx, Run run) -> std::invoke_result_t<Run, Lease&, bool&> {
  for (int attempt = 0;; ++attempt) {
    const Source source = attempt < kReusedAttempts ? Source::idleOrNew : Source::newOnly;
    bool reused = false;
    auto lease = acquire(ctx, source, reused);
    if (!lease) return base::fail(lease.error());
    bool prepared = false;
    auto result = run(*lease, prepared);
    if (result || !reused || !retryable(result.error(), prepared)) return result;
    if (auto live = ctx.check(); !live) return base::fail(live.error());
  }
}

base::Status Pool::ping(const base::Context& ctx) {
  return withRetry(ctx, [](Lease& lease, bool& prepared) -> base::Status {
    prepared = false;
    return lease.connection().ping();
  });
}

base::Result<Rows> Pool::query(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params) {
  return query(ctx, sql, std::span<const Param>(params.begin(), params.size()));
}

base::Result<Rows> Pool::query(const base::Context& ctx, std::string_view sql, std::span<const Param> params) {
  return withRetry(ctx, [&](Lease& lease, bool& prepared) -> base::Result<Rows> {
    auto statement = Statement::run(lease.connection(), sql, params, prepared);
    if (!statement) return base::fail(statement.error());
    return Rows(ctx, std::move(lease), std::move(*statement));
  });
}

Row Pool::queryRow(const base::Context& ctx, std::string_view sql, std::initializer_list<Param> params) {
  return Row(query(ctx, sql, params));
}

base::Result<ExecResult> Pool::exec(const base::Context& ctx, std::string_view sql,
                                    std::initializer_list<Param> params) {
  const std::span<const Param> values(params.begin(), params.size());
  return withRetry(ctx, [&](Lease& lease, bool& prepared) -> base::Result<ExecResult> {
    auto statement = Statement::run(lease.connection(), sql, values, prepared);
    if (!statement) return base::fail(statement.error());
    return ExecResult{(*statement)->affectedRows(), (*statement)->insertId()};
  });
}

base::Status Pool::transaction(const base::Context& ctx, const std::function<base::Status(Lease&)>& work) {
  auto begun = withRetry(ctx, [&](Lease& lease, bool& prepared) -> base::Result<Lease> {
    prepared = false;
    if (auto started = lease.execute(ctx, "START TRANSACTION"); !started) return base::fail(started.error());
    return std::move(lease);
  });
  if (!begun) return base::fail(begun.error());
  Lease& lease = *begun;
  // The outcome is settled once `work` returns: a cancelled request must not
  // leave its finished work uncommitted, nor its failed work open.
  const base::Context settle;
  base::Status done = work(lease);
  if (done) done = stillOpen(lease.connection());
  if (done) {
    if (auto committed = lease.execute(settle, "COMMIT"); !committed) {
      // A commit the server undid (a cluster's failed certification) leaves
      // the session clean; any other failure leaves it in doubt.
      if (kindOf(committed.error()) != ErrorKind::rolledBack) lease.connection().markBroken();
      return committed;
    }
    return {};
  }
  if (auto rolledBack = lease.execute(settle, "ROLLBACK"); !rolledBack) lease.connection().markBroken();
  return done;
}

}  // namespace mysql
