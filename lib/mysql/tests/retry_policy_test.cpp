/*
 * Checks the retry decision as a plain function of its inputs, with no server: the parameters, the
 * number of runs made, the error and a random draw passed in by hand. One test goes through errors
 * to see which may run again at all, the other holds a deadlock error fixed and varies the run
 * count and the draw to pin down the pause.
 */
#include "mysql/retry_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mysql/error.hpp"

namespace {

using namespace std::chrono_literals;

TEST(RetryPolicy, OnlyWhatTheServerUndidWholeRunsAgain) {
  struct Case {
    base::Error error;
    bool runsAgain;
  };
  const Case cases[] = {
      {mysql::numberedError(1213, "Error 1213 (40001): Deadlock found when trying to get lock"), true},
      {mysql::numberedError(1213, "Error 1213 (40001): Deadlock: wsrep aborted transaction"), true},
      {mysql::numberedError(1614, "Error 1614 (XA102): transaction branch was rolled back: deadlock"), true},
      {mysql::numberedError(1180, "Error 1180 (HY000): Got error 6 during COMMIT"), true},
      {mysql::numberedError(1047, "Error 1047 (08S01): WSREP has not yet prepared node for application use"), true},
      // Only the statement was undone, after a wait as long as the proxy's.
      {mysql::numberedError(1205, "Error 1205 (HY000): Lock wait timeout exceeded"), false},
      {mysql::numberedError(1062, "Error 1062 (23000): Duplicate entry"), false},
      // The commit may have happened.
      {mysql::numberedError(2013, "Error 2013 (HY000): Lost connection to server during query"), false},
      // A code is read only in its own domain.
      {base::Error{.message = "x", .code = 1213}, false},
      {base::Error{"context canceled"}, false},
  };
  for (const Case& c : cases) {
    // Default parameters after the first run leave the error as the only thing that varies, and
    // only the presence of a pause counts here. The next check ties kindOf to the same verdict.
    EXPECT_EQ(mysql::retryPause({}, 1, c.error, 0.5).has_value(), c.runsAgain) << c.error.message;
    EXPECT_EQ(mysql::kindOf(c.error) == mysql::ErrorKind::rolledBack, c.runsAgain) << c.error.message;
  }
}

TEST(RetryPolicy, PausesGrowWithEachRunAndStopAtTheLimit) {
  const auto deadlock = mysql::numberedError(1213, "Error 1213 (40001): Deadlock found");
  const mysql::RetryParams params{.attempts = 3, .pause = 40ms};
  struct Case {
    int attemptsMade;
    double draw;
    std::optional<std::chrono::milliseconds> pause;
  };
  // The draw scales a range that is 40 ms after run 1 and 80 ms after run 2, cut to whole
  // milliseconds: 0.999 of 80 is 79.92, so 79. A pause of 0 ms still means run again, unlike
  // nullopt.
  const Case cases[] = {
      {1, 0.0, 0ms},          {1, 0.5, 20ms},   {1, 0.999, 39ms},
      {2, 0.5, 40ms},         {2, 0.999, 79ms}, {3, 0.5, std::nullopt},  // the third run was the last
      {4, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mysql::retryPause(params, c.attemptsMade, deadlock, c.draw), c.pause)
        << "after run " << c.attemptsMade << ", draw " << c.draw;
  }
  EXPECT_EQ(mysql::retryPause({.attempts = 1}, 1, deadlock, 0.5), std::nullopt) << "one run means no retry";
}

}  // namespace
