#pragma once
// Where failed logins are kept so that every process serving a site counts
// them in one budget (a table of the site's database): behind a proxy that
// spreads requests over several processes, a guesser meets one throttle
// instead of one per process. The access check (basic_auth.hpp) asks the
// store only about logins that failed, and about a right login from an
// address that failed here before: the common case, the owner's right
// login, never waits for it.
//
// Thread safety: the calls may come from any number of threads at once.

#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "http/login_throttle.hpp"

namespace http {

class LoginFailureStore {
 public:
  using Count = std::function<LoginThrottle::Run(const LoginThrottle::Run& stored)>;

  virtual ~LoginFailureStore() = default;

  // Replaces the run kept for `address` (Run{} when there is none) with
  // `count(stored)` in one step that no other process's call splits, and
  // returns the run now kept. Blocks.
  virtual base::Result<LoginThrottle::Run> countFailure(std::string_view address, const Count& count) = 0;

  // Forgets the run kept for `address`. Blocks.
  virtual base::Status forget(std::string_view address) = 0;
};

}  // namespace http
