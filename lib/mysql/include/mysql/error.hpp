#pragma once
// Errors of the MySQL client. Every failure is a base::Error whose message is
// the client's or server's text ("Error 1045 (28000): Access denied ...") and
// whose code is the MySQL error number, in kErrorDomain (0 and no domain for
// errors raised by this library itself, such as a failed column conversion).
// No error text ever contains a password: the server never echoes it and this
// library never formats it.

#include "base/error.hpp"

namespace mysql {

// The domain of errors whose code is a MySQL error number.
inline constexpr base::ErrorDomain kErrorDomain{"mysql"};

// The domain of the pool's own refusals, so that they are told apart from
// the server's numbers; kPoolBusy is its one code.
inline constexpr base::ErrorDomain kPoolErrorDomain{"mysql pool"};
inline constexpr int kPoolBusy = 1;

// An error numbered `code` (a client or server error number).
inline base::Error numberedError(int code, std::string message) {
  return base::Error{.message = std::move(message), .code = code, .domain = &kErrorDomain};
}

// What a single-row read reports when no row matched. Callers recognise it by
// comparing: `if (result.error() == mysql::kNoRows)`.
inline const base::Error kNoRows{"sql: no rows in result set"};

// True for error numbers after which the connection that produced them cannot
// be used again (lost connection, server gone or shutting down, killed).
bool isConnectionError(int code);

// True for error numbers after which the connection is not worth keeping:
// the connection errors, and a cluster node that refuses to serve (outside
// the primary component), whose connections a pool should give up for
// another node's.
bool retiresConnection(int code);

// The kinds of failure that callers answer differently from any other.
enum class ErrorKind {
  other,
  connection,    // the connection is gone (is_connection_error)
  duplicateKey,  // an insert or update would repeat a unique key; nothing was written
  busy,          // no connection was free for the caller's lane in time (Pool); nothing ran
  // The server undid the whole transaction because it clashed with
  // another (a deadlock, or on a replicated cluster a write set that failed
  // certification or a node not ready to take writes); nothing of it stayed,
  // and running it again may succeed.
  rolledBack,
};

ErrorKind kindOf(const base::Error& error);

}  // namespace mysql
