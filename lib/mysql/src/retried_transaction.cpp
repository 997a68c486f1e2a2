/*
 * Runs the caller's work in a pool transaction and repeats it for as long as retryPause grants
 * another run. Success, a refused retry or an ended context stops the loop, and the work itself
 * never sees which run it is in.
 */
#include "mysql/retried_transaction.hpp"

#include <random>
#include <string>
#include <thread>

#include "base/blocking_wait.hpp"
#include "base/log.hpp"
#include "mysql/pool.hpp"

namespace mysql {
namespace {

// A number in [0, 1): only failed runs draw one, so a fresh seed each time costs nothing that matters.
double randomDraw() {
  std::random_device seed;
  std::minstd_rand engine(seed());
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

// The work can run up to params.attempts times, so anything it changes outside the transaction
// happens again on each run.
base::Status retriedTransaction(Pool& pool, const base::Context& ctx, const std::function<base::Status(Lease&)>& work,
                                const RetryParams& params) {
  for (int attempt = 1;; ++attempt) {
    base::Status done = pool.transaction(ctx, work);
    if (done) return done;
    // The count covers runs already made: with attempts at 3, the third failure gets no pause and
    // its own error is returned.
    const auto pause = retryPause(params, attempt, done.error(), randomDraw());
    if (!pause) return done;
    base::logLine("database: transaction undone by the server (" + done.error().message + "), run " +
                  std::to_string(attempt + 1) + " of " + std::to_string(params.attempts) + " in " +
                  std::to_string(pause->count()) + " ms");
    base::announceBlockingWait();
    std::this_thread::sleep_for(*pause);
    // The context may have ended during the sleep; checking here avoids starting a run nobody
    // waits for, and returns the context's error instead of the transaction's.
    if (auto live = ctx.check(); !live) return live;
  }
}

}  // namespace mysql
