#include "http/basic_auth.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"

#include "builtin_step.hpp"
#include "exchange.hpp"

namespace http {
namespace {

// Everything up to this many bytes cannot hold more than the scheme word.
constexpr std::size_t kShortestLogin = 6;

// Equal length and equal bytes, in a time that does not depend on where a
// difference lies.
bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool loginAccepted(const std::map<std::string, std::string>& users, std::string_view authorization) {
  if (authorization.size() <= kShortestLogin) return false;
  if (!base::ascii::equalsNoCase(authorization.substr(0, 5), "basic")) return false;
  const std::optional<std::string> decoded = base::decodeBase64(authorization.substr(kShortestLogin));
  if (!decoded) return false;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  const auto user = users.find(decoded->substr(0, colon));
  if (user == users.end()) return false;
  return equalConstantTime(std::string_view(*decoded).substr(colon + 1), user->second);
}

void askForLogin(RequestContext& ctx, const std::string& challenge) {
  ctx.status(401);
  ctx.setHeader("WWW-Authenticate", challenge);
  ctx.send("Unauthorized", detail::kPlainText);
}

// The throttle behind its lock, shared by every copy of the step, and the
// store that shares its counts with other processes (none: this one alone).
class ThrottledLogins {
 public:
  ThrottledLogins(LoginThrottleSettings settings, std::shared_ptr<LoginFailureStore> store)
      : throttle_(settings), store_(std::move(store)) {}

  LoginThrottle::Decision decide(std::string_view address, LoginThrottle::Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return throttle_.decide(address, now);
  }

  // Counts a login that carried credentials; logs when the address begins
  // to be slowed down or refused.
  void record(std::string_view address, bool accepted, LoginThrottle::Clock::time_point now) {
    if (store_ && accepted) return recordSharedSuccess(address, now);
    if (store_ && recordSharedFailure(address, now)) return;
    LoginThrottle::Change change = LoginThrottle::Change::none;
    {
      std::lock_guard lock(mutex_);
      if (accepted) {
        throttle_.recordSuccess(address, now);
      } else {
        change = throttle_.recordFailure(address, now);
      }
    }
    log(change, address);
  }

 private:
  // Counts the failure in the store and takes its run over; false when the
  // store failed (logged), to be counted here alone. The store's call makes
  // each change once for the whole site, so it is logged once.
  bool recordSharedFailure(std::string_view address, LoginThrottle::Clock::time_point now) {
    LoginThrottle::Run before;
    auto counted = store_->countFailure(address, [&](const LoginThrottle::Run& stored) {
      before = stored;
      return throttle_.afterFailure(stored, now);
    });
    if (!counted) {
      base::logLine("login: failures not shared: " + counted.error().message);
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      throttle_.adopt(address, *counted, now);
    }
    log(throttle_.changeOf(before, *counted, now), address);
    return true;
  }

  // Clears the address here and, when it failed here, in the store too.
  void recordSharedSuccess(std::string_view address, LoginThrottle::Clock::time_point now) {
    {
      std::lock_guard lock(mutex_);
      if (!throttle_.remembers(address)) return;
      throttle_.recordSuccess(address, now);
      if (throttle_.remembers(address)) return;  // still refused
    }
    if (auto forgotten = store_->forget(address); !forgotten) {
      base::logLine("login: failures not shared: " + forgotten.error().message);
    }
  }

  void log(LoginThrottle::Change change, std::string_view address) const {
    const LoginThrottleSettings& settings = throttle_.settings();
    const std::string who = address.empty() ? std::string("unknown address") : std::string(address);
    if (change == LoginThrottle::Change::slowed) {
      base::logLine("login: answers to " + who + " slowed down after " +
                    std::to_string(std::max<std::size_t>(settings.freeFailures, 1)) + " failed logins");
    } else if (change == LoginThrottle::Change::refused) {
      base::logLine("login: " + who + " refused for " + std::to_string(settings.lockout.count()) + " s after " +
                    std::to_string(settings.lockoutFailures) + " failed logins");
    }
  }

  std::mutex mutex_;
  // Its settings never change, so they (and the pure rules that read only
  // them) are used without the lock.
  LoginThrottle throttle_;
  const std::shared_ptr<LoginFailureStore> store_;
};

// The throttled check; `logins` shared by every copy of the step.
base::Status throttledLogin(const std::map<std::string, std::string>& users, const std::string& challenge,
                            ThrottledLogins& logins, RequestContext& ctx) {
  const std::string_view address = ctx.clientAddress();
  const auto now = LoginThrottle::Clock::now();
  const LoginThrottle::Decision decision = logins.decide(address, now);
  if (decision.refused) {
    ctx.status(429);
    ctx.setHeader("Retry-After", std::to_string(decision.retryAfter.count()));
    ctx.send("Too Many Requests", detail::kPlainText);
    return {};
  }
  // Decided before the password is looked at, so a right one waits as long.
  if (decision.delay > std::chrono::milliseconds::zero()) ctx.delayAnswer(decision.delay);

  const std::string_view authorization = ctx.header("Authorization");
  const bool accepted = loginAccepted(users, authorization);
  // A request without credentials is a browser asking what to send, not a guess.
  if (!authorization.empty()) logins.record(address, accepted, now);
  if (accepted) return ctx.next();
  askForLogin(ctx, challenge);
  return {};
}

}  // namespace

Handler basicAuth(std::map<std::string, std::string> users, std::string realm) {
  return detail::makeBuiltinStep(
      [users = std::move(users), challenge = "basic realm=" + realm](RequestContext& ctx) -> base::Status {
        if (loginAccepted(users, ctx.header("Authorization"))) return ctx.next();
        askForLogin(ctx, challenge);
        return {};
      });
}

Handler basicAuth(std::map<std::string, std::string> users, std::string realm, LoginThrottleSettings throttle) {
  auto logins = std::make_shared<ThrottledLogins>(throttle, nullptr);
  return detail::makeBuiltinStep(
      [users = std::move(users), challenge = "basic realm=" + realm, logins](RequestContext& ctx) -> base::Status {
        return throttledLogin(users, challenge, *logins, ctx);
      });
}

Handler basicAuth(std::map<std::string, std::string> users, std::string realm, LoginThrottleSettings throttle,
                  std::shared_ptr<LoginFailureStore> store) {
  auto logins = std::make_shared<ThrottledLogins>(throttle, std::move(store));
  return [users = std::move(users), challenge = "basic realm=" + realm, logins](RequestContext& ctx) -> base::Status {
    return throttledLogin(users, challenge, *logins, ctx);
  };
}

}  // namespace http
