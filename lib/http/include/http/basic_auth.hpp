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
// Thread safety: the returned step is immutable and may serve any number of
// requests at once.

#include <map>
#include <string>

#include "http/server.hpp"

namespace http {

Handler BasicAuth(std::map<std::string, std::string> users, std::string realm);

}  // namespace http
