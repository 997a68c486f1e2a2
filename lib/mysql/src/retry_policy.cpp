/*
 * Decides whether a failed transaction may run again and picks a random wait from a range that
 * widens with every run made.
 */
#include "mysql/retry_policy.hpp"

#include <algorithm>

#include "mysql/error.hpp"

namespace mysql {

std::optional<std::chrono::milliseconds> retryPause(const RetryParams& params, int attemptsMade,
                                                    const base::Error& error, double draw) {
  if (attemptsMade >= params.attempts) return std::nullopt;
  if (kindOf(error) != ErrorKind::rolledBack) return std::nullopt;
  const double part = std::clamp(draw, 0.0, 1.0);
  const auto range = static_cast<double>(params.pause.count()) * attemptsMade;
  // With a 50 ms pause, two runs made and a draw of 0.5, the range is 100 ms and the wait 50 ms;
  // fractions are cut off.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(part * range));
}

}  // namespace mysql
