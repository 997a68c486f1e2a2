#pragma once
// When a transaction that failed is run again, as a pure decision: no clock,
// no randomness of its own. The runner (mysql/retried_transaction.hpp) draws
// the random part and sleeps; this only decides.
//
// Only a transaction the server undid whole (ErrorKind::rolledBack) is run
// again: any other failure may have left something behind, or will fail
// the same way again.

#include <chrono>
#include <optional>

#include "base/error.hpp"

namespace mysql {

struct RetryParams {
  // Runs of the transaction in all, the first included; 1 runs it once.
  int attempts = 6;
  // The pause before the second run is drawn from [0, pause); each later one
  // from a range that many times longer, so that two writers that clashed
  // part ways instead of clashing again in step.
  std::chrono::milliseconds pause{50};
};

// The pause before run number `attemptsMade + 1`, or none when the failure
// `error` of run `attemptsMade` (counted from 1) is final. `draw` is a random
// number in [0, 1).
std::optional<std::chrono::milliseconds> retryPause(const RetryParams& params, int attemptsMade,
                                                    const base::Error& error, double draw);

}  // namespace mysql
