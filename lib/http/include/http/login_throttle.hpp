#pragma once
// What to do with a login attempt, given the failed logins seen from the same
// client address: answer at once, answer after a delay, or refuse for a
// while. A pure decision: the caller passes the time and acts on the answer
// (the access check of basic_auth.hpp holds the answer back without holding
// a thread, and answers a refusal with 429).
//
// Rules, per address:
//   - A failure counts for `window` from the first failure of its run; once
//     the window has passed, the count starts again.
//   - After `freeFailures` failures every answer to the address waits
//     `delayStep` for each failure beyond them, plus one, up to `maxDelay`:
//     the right password too, or waiting would tell a wrong guess from a right
//     one.
//   - After `lockoutFailures` failures the address is refused for `lockout`,
//     whatever it sends; then it starts afresh. 0 refuses no address.
//   - A right login clears the address, unless it is refused.
// Other addresses are never affected. At most `maxAddresses` addresses are
// remembered: when full, the ones whose window has passed go first, then the
// one whose run began earliest.
//
// Several processes share one budget by keeping each address's run where all
// of them see it (LoginFailureStore): afterFailure is the one rule for
// counting a failure into a run, wherever the run is kept, and adopt takes
// over the run a store returned. Times are wall-clock times, which every
// machine of a site reads alike.
//
// Thread safety: none; one instance is guarded by its user.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace http {

struct LoginThrottleSettings {
  std::size_t freeFailures = 5;
  std::chrono::milliseconds delayStep{500};
  // Below the time a proxy in front waits for an answer (3 s is common), or
  // it gives up, tries the guess on another process and counts it twice.
  std::chrono::milliseconds maxDelay{2000};
  std::size_t lockoutFailures = 20;
  std::chrono::seconds window{600};
  std::chrono::seconds lockout{900};
  std::size_t maxAddresses = 10000;

  bool operator==(const LoginThrottleSettings&) const = default;
};

class LoginThrottle {
 public:
  using Clock = std::chrono::system_clock;

  // The failures of one address since its run began, and until when it is
  // refused (the epoch when it is not).
  struct Run {
    std::size_t failures = 0;
    Clock::time_point runStart;
    Clock::time_point refusedUntil;

    bool operator==(const Run&) const = default;
  };

  struct Decision {
    bool refused = false;
    std::chrono::milliseconds delay{0};  // before the answer, when not refused
    std::chrono::seconds retryAfter{0};  // when refused
  };

  // What a failure did to its address: nothing new, the first slowed answer
  // is due, or the address is refused from now on.
  enum class Change { none, slowed, refused };

  explicit LoginThrottle(LoginThrottleSettings settings) : settings_(settings) {}

  Decision decide(std::string_view address, Clock::time_point now) const;
  Change recordFailure(std::string_view address, Clock::time_point now);
  void recordSuccess(std::string_view address, Clock::time_point now);

  // `run` with one more failure at `now` (a fresh run when it is over, the
  // same run while it is refused); Run{} is an address never seen. Pure.
  Run afterFailure(const Run& run, Clock::time_point now) const;
  // What counting a failure did, `before` becoming `after`. Pure.
  Change changeOf(const Run& before, const Run& after, Clock::time_point now) const;
  // Replaces what this throttle holds for `address` with `run`.
  void adopt(std::string_view address, const Run& run, Clock::time_point now);
  // Whether the address has a run here (failures not yet cleared).
  bool remembers(std::string_view address) const { return entries_.contains(std::string(address)); }

  const LoginThrottleSettings& settings() const { return settings_; }
  std::size_t rememberedAddresses() const { return entries_.size(); }

 private:
  using Entry = Run;

  bool isRefused(const Entry& entry, Clock::time_point now) const { return entry.refusedUntil > now; }
  bool isStale(const Entry& entry, Clock::time_point now) const;
  void makeRoom(Clock::time_point now);

  LoginThrottleSettings settings_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace http
