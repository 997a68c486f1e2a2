#pragma once
// Errors are values. Every operation that can fail returns base::Result<T>
// (or base::Status when there is nothing to return); nothing in our own code
// throws. Library exceptions are caught where the library is called and turned
// into an Error there.

#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string message;
  // HTTP status for errors that carry one (the HTTP layer's errors, "not found"),
  // 0 for a plain failure.
  int status = 0;
  // The originating library's own code (a MySQL error number, an SMTP reply
  // code), 0 when there is none. Well-known errors such as "no rows" are fixed
  // values that callers recognise by comparing with ==.
  int code = 0;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, int status = 0, int code = 0) {
  return std::unexpected(Error{std::move(message), status, code});
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace base
