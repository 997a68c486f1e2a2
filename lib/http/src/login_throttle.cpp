/*
 * Tracks failed logins per address and answers an attempt with no penalty, a growing delay or a
 * refusal. decide only reads; recordFailure advances the address's run through afterFailure and
 * reports what changed, recordSuccess forgets the run, and adopt overwrites it with one supplied
 * by the caller. Time comes in as now, so a sequence of calls needs no real clock. Both inserting
 * methods call makeRoom first, which keeps the table within its limit.
 */
#include "http/login_throttle.hpp"

#include <algorithm>

namespace http {

namespace {

// The failure count at which answers begin to wait (never before the first).
std::size_t slowedFrom(const LoginThrottleSettings& settings) {
  return std::max<std::size_t>(settings.freeFailures, 1);
}

}  // namespace

bool LoginThrottle::isStale(const Entry& entry, Clock::time_point now) const {
  if (entry.refusedUntil != Clock::time_point{}) return entry.refusedUntil <= now;
  // Measured from runStart, which later failures do not move, so a run ends even while failures
  // continue.
  return now - entry.runStart >= settings_.window;
}

LoginThrottle::Decision LoginThrottle::decide(std::string_view address, Clock::time_point now) const {
  const auto found = entries_.find(std::string(address));
  if (found == entries_.end()) return {};
  const Entry& entry = found->second;
  if (isRefused(entry, now)) {
    // Whole seconds for Retry-After, rounded up so that a client waiting
    // that long is let in.
    const auto left = std::chrono::ceil<std::chrono::seconds>(entry.refusedUntil - now);
    return {.refused = true, .retryAfter = std::max(left, std::chrono::seconds(1))};
  }
  if (isStale(entry, now) || entry.failures < slowedFrom(settings_)) return {};
  // With freeFailures 3 and a step of 500 ms, the third failure gives 1 step (500 ms) and the
  // fifth 5 - 3 + 1 = 3 steps (1500 ms), capped at maxDelay.
  const auto steps = static_cast<std::chrono::milliseconds::rep>(entry.failures - slowedFrom(settings_) + 1);
  return {.delay = std::min(settings_.maxDelay, settings_.delayStep * steps)};
}

LoginThrottle::Run LoginThrottle::afterFailure(const Run& run, Clock::time_point now) const {
  // Failures during a refusal neither count nor extend it.
  if (isRefused(run, now)) return run;
  Run next = isStale(run, now) ? Run{.runStart = now} : run;
  ++next.failures;
  if (settings_.lockoutFailures > 0 && next.failures >= settings_.lockoutFailures) {
    next.refusedUntil = now + settings_.lockout;
  }
  return next;
}

LoginThrottle::Change LoginThrottle::changeOf(const Run& before, const Run& after, Clock::time_point now) const {
  if (after == before) return Change::none;
  if (isRefused(after, now) && !isRefused(before, now)) return Change::refused;
  // Equality rather than >= reports the slowdown at the failure that reaches the threshold, not
  // again at those after it.
  return after.failures == slowedFrom(settings_) ? Change::slowed : Change::none;
}

LoginThrottle::Change LoginThrottle::recordFailure(std::string_view address, Clock::time_point now) {
  auto found = entries_.find(std::string(address));
  if (found == entries_.end()) {
    makeRoom(now);
    found = entries_.emplace(std::string(address), Entry{.runStart = now}).first;
  }
  const Run before = found->second;
  found->second = afterFailure(before, now);
  return changeOf(before, found->second, now);
}

void LoginThrottle::adopt(std::string_view address, const Run& run, Clock::time_point now) {
  auto found = entries_.find(std::string(address));
  if (found == entries_.end()) {
    makeRoom(now);
    found = entries_.emplace(std::string(address), run).first;
  }
  found->second = run;
}

void LoginThrottle::recordSuccess(std::string_view address, Clock::time_point now) {
  const auto found = entries_.find(std::string(address));
  // A success does not lift a refusal still in force.
  if (found != entries_.end() && !isRefused(found->second, now)) entries_.erase(found);
}

void LoginThrottle::makeRoom(Clock::time_point now) {
  // At least 1, so the table cannot be empty when min_element runs and its result can be erased.
  const std::size_t limit = std::max<std::size_t>(settings_.maxAddresses, 1);
  if (entries_.size() < limit) return;
  std::erase_if(entries_, [&](const auto& item) { return isStale(item.second, now); });
  if (entries_.size() < limit) return;
  const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.runStart < b.second.runStart;
  });
  entries_.erase(oldest);
}

}  // namespace http
