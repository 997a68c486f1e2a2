#pragma once
// HTTP basic authentication as a request step.
//
// The step reads "Authorization" on every request; nothing is remembered
// between requests. A right login passes the request on (ctx.next()); any
// other request is answered at once with 401, "WWW-Authenticate:
// basic realm=<realm>" and the plain-text body "Unauthorized". The error
// handler is never involved. Passwords are compared in a time that does not
// depend on where they differ.
//
// Thread safety: the returned step may serve any number of requests at once.

#include <map>
#include <memory>
#include <string>

#include "http/login_failure_store.hpp"
#include "http/login_throttle.hpp"
#include "http/server.hpp"

namespace http {

Handler basicAuth(std::map<std::string, std::string> users, std::string realm);

// The same check, with password guessing throttled per client address (rules
// in login_throttle.hpp). A request that carries credentials and is refused
// counts as a failure; one without "Authorization" does not. While an address
// is slowed down, every answer of the step to it (the right login too) is held
// back on a timer before it is written, which costs no thread; while it is
// refused, every request from it is answered 429 "Too Many Requests" with
// "Retry-After" in seconds, before its credentials are looked at. One log line
// when an address begins to be slowed down, one when it begins to be refused.
// The copies of the returned step share one throttle.
Handler basicAuth(std::map<std::string, std::string> users, std::string realm, LoginThrottleSettings throttle);

// The same, with the failures also counted in `store`, so that every process
// using that store shares one budget: a failure is counted there and the run
// it returns decides this process's next answers to the address. A process
// learns of another's failures when the address fails here, so each of N
// processes may let one guess more through than the budget. A failing store
// is logged and the failure counted here only. The step may block (the
// store's calls), so it runs as user code does.
Handler basicAuth(std::map<std::string, std::string> users, std::string realm, LoginThrottleSettings throttle,
                  std::shared_ptr<LoginFailureStore> store);

}  // namespace http
