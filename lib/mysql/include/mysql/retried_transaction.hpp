#pragma once
// A transaction that survives clashes with other writers: Pool::transaction,
// run again after a short random pause while the server undoes it whole for
// a clash (a deadlock, or a cluster's failed certification), at most
// RetryParams::attempts runs in all; then the last run's error is returned.
//
//   auto done = mysql::retriedTransaction(pool, ctx, [&](mysql::Lease& lease) -> base::Status {
//     ...statements through lease...
//   });
//
// `work` must be safe to run more than once: each run starts afresh, the
// previous one having been rolled back, so whatever it records outside the
// database it must set again (not add to) on every run. Blocks, also through
// the pauses; a cancelled context ends the runs with its error. Each new run
// is logged.

#include <functional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/retry_policy.hpp"

namespace mysql {

class Lease;
class Pool;

base::Status retriedTransaction(Pool& pool, const base::Context& ctx, const std::function<base::Status(Lease&)>& work,
                                const RetryParams& params = {});

}  // namespace mysql
