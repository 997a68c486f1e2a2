/*
 * Drives a LoginThrottle through failures, successes and queries, and checks the delay, the
 * refusal and the number of addresses remembered. The throttle is handed the time on each of these
 * calls, so the tests move a variable instead of sleeping. recordFailure and recordSuccess change
 * what is held against an address, and decide reports what its next attempt faces.
 */
#include "http/login_throttle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

// With these numbers the third failure brings 100 ms, the fourth 200 ms, and the fifth would bring
// 300 ms but is capped at 250 ms; the sixth refuses the address.
constexpr LoginThrottleSettings kSettings{
    .freeFailures = 3,
    .delayStep = 100ms,
    .maxDelay = 250ms,
    .lockoutFailures = 6,
    .window = 60s,
    .lockout = 300s,
    .maxAddresses = 3,
};

class LoginThrottleTest : public ::testing::Test {
 protected:
  LoginThrottle throttle{kSettings};
  Clock::time_point now = Clock::time_point{} + 1000h;
};

TEST_F(LoginThrottleTest, FailuresSlowTheAddressDownThenRefuseIt) {
  struct Step {
    LoginThrottle::Change change;         // of the failure
    std::chrono::milliseconds delayNext;  // for the attempt after it
  } steps[] = {
      {LoginThrottle::Change::none, 0ms},     {LoginThrottle::Change::none, 0ms},
      {LoginThrottle::Change::slowed, 100ms}, {LoginThrottle::Change::none, 200ms},
      {LoginThrottle::Change::none, 250ms},   {LoginThrottle::Change::refused, 0ms},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_FALSE(throttle.decide("10.0.0.1", now).refused) << "failure " << i + 1;
    EXPECT_EQ(throttle.recordFailure("10.0.0.1", now), steps[i].change) << "failure " << i + 1;
    EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, steps[i].delayNext) << "after failure " << i + 1;
    // Six failures a second apart stay well inside the 60 s window, so all of them count.
    now += 1s;
  }
  const auto refused = throttle.decide("10.0.0.1", now);
  EXPECT_TRUE(refused.refused);
  // Counted from the first failure, the sixth came at 5 s and the clock now stands at 6 s, so 299
  // s of the 300 s remain.
  EXPECT_EQ(refused.retryAfter, 299s);
  EXPECT_EQ(throttle.recordFailure("10.0.0.1", now), LoginThrottle::Change::none);
  throttle.recordSuccess("10.0.0.1", now);
  EXPECT_TRUE(throttle.decide("10.0.0.1", now).refused) << "a right login does not lift a refusal";
  EXPECT_EQ(throttle.decide("10.0.0.1", now + 299s - 1ms).retryAfter, 1s) << "rounded up";

  // Other addresses never wait.
  EXPECT_EQ(throttle.decide("10.0.0.2", now).delay, 0ms);
  EXPECT_FALSE(throttle.decide("10.0.0.2", now).refused);

  // Once the refusal is over the address starts afresh.
  now += 300s;
  // At 306 s the refusal that ended at 305 s is over, and the earlier failures no longer count.
  EXPECT_FALSE(throttle.decide("10.0.0.1", now).refused);
  EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, 0ms);
  EXPECT_EQ(throttle.recordFailure("10.0.0.1", now), LoginThrottle::Change::none);
  EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, 0ms);
}

TEST_F(LoginThrottleTest, FailuresCountOnlyWithinTheWindow) {
  for (int i = 0; i < 3; ++i) throttle.recordFailure("10.0.0.1", now);
  EXPECT_EQ(throttle.decide("10.0.0.1", now + 59s).delay, 100ms);
  EXPECT_EQ(throttle.decide("10.0.0.1", now + 60s).delay, 0ms) << "the window has passed";
  now += 60s;
  EXPECT_EQ(throttle.recordFailure("10.0.0.1", now), LoginThrottle::Change::none) << "counted from 1 again";
  EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, 0ms);
}

TEST_F(LoginThrottleTest, ARightLoginClearsTheAddress) {
  for (int i = 0; i < 4; ++i) throttle.recordFailure("10.0.0.1", now);
  EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, 200ms);
  throttle.recordSuccess("10.0.0.1", now);
  EXPECT_EQ(throttle.decide("10.0.0.1", now).delay, 0ms);
  EXPECT_EQ(throttle.rememberedAddresses(), 0u);
}

TEST_F(LoginThrottleTest, RemembersABoundedNumberOfAddresses) {
  throttle.recordFailure("10.0.0.1", now);
  // Three failures make this address recognisable later: a delay of 100 ms shows that its count
  // survived the eviction.
  for (int i = 0; i < 3; ++i) throttle.recordFailure("10.0.0.2", now + 1s);
  throttle.recordFailure("10.0.0.3", now + 2s);
  throttle.recordFailure("10.0.0.4", now + 3s);  // the run that began earliest goes
  EXPECT_EQ(throttle.rememberedAddresses(), 3u);
  EXPECT_EQ(throttle.decide("10.0.0.2", now + 3s).delay, 100ms);

  // Runs whose window has passed go before any other.
  now += 62s;
  // The runs begun at 1 s and 2 s are now 61 s and 60 s old and make way; the one from 3 s is 59 s
  // old and stays beside the new one.
  throttle.recordFailure("10.0.0.5", now);
  EXPECT_EQ(throttle.rememberedAddresses(), 2u);  // 10.0.0.4 (now + 3s) is still counting
}

TEST(LoginThrottle, WithoutALockoutAnAddressIsOnlySlowed) {
  LoginThrottleSettings settings = kSettings;
  // Zero turns the refusal off, so even 100 failures only reach the cap on the delay.
  settings.lockoutFailures = 0;
  LoginThrottle throttle(settings);
  const Clock::time_point now{};
  for (int i = 0; i < 100; ++i) EXPECT_NE(throttle.recordFailure("a", now), LoginThrottle::Change::refused);
  EXPECT_FALSE(throttle.decide("a", now).refused);
  EXPECT_EQ(throttle.decide("a", now).delay, 250ms);
}

}  // namespace
}  // namespace http
