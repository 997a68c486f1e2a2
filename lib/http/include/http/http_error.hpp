#pragma once
#include <string>

#include "base/error.hpp"

namespace http {

// An error that carries an HTTP status. The error handler takes the status
// from it; any error without a status counts as 500.
inline base::Error httpError(int status, std::string message) { return base::Error{std::move(message), status, 0}; }
inline bool isHttpError(const base::Error& e) { return e.status != 0; }

// The ready-made 404 that handlers return for a missing record.
inline const base::Error kNotFound{"Not Found", 404, 0};

}  // namespace http
