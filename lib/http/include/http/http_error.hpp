#pragma once
#include <string>

#include "base/error.hpp"

namespace http {

// The domain of errors whose code is an HTTP status.
inline constexpr base::ErrorDomain kErrorDomain{"http"};

// An error that carries an HTTP status. The error handler takes the status
// from it; any error without a status counts as 500.
inline base::Error httpError(int status, std::string message) {
  return base::Error{.message = std::move(message), .code = status, .domain = &kErrorDomain};
}
// The status `error` carries, 0 when it is not an HTTP error.
inline int statusOf(const base::Error& error) { return error.codeIn(kErrorDomain); }
inline bool isHttpError(const base::Error& error) { return statusOf(error) != 0; }

// The ready-made 404 that handlers return for a missing record.
inline const base::Error kNotFound = httpError(404, "Not Found");
// The ready-made 403 that steps return for a request they refuse.
inline const base::Error kForbidden = httpError(403, "Forbidden");

}  // namespace http
