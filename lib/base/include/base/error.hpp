#pragma once
// Errors are values. Every operation that can fail returns base::Result<T>
// (or base::Status when there is nothing to return); nothing in our own code
// throws. Library exceptions are caught where the library is called and turned
// into an Error there.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// The layer whose numbering an error's code follows. Each layer that gives its
// errors codes keeps one ErrorDomain and tags those errors with its address,
// so a code is read only by the layer that knows what it means: 404 from one
// layer is never taken for error number 404 of another.
struct ErrorDomain {
  std::string_view name;
};

struct Error {
  std::string message;
  // A code in `domain`'s numbering (an HTTP status, a MySQL error number, an
  // SMTP reply code), 0 when there is none.
  int code = 0;
  // Null for an error that carries no code.
  const ErrorDomain* domain = nullptr;

  // `code` when the error belongs to `from`, else 0.
  int codeIn(const ErrorDomain& from) const noexcept { return domain == &from ? code : 0; }

  // Well-known errors such as "no rows" or "not found" are fixed values that
  // callers recognise by comparing with ==.
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace base
