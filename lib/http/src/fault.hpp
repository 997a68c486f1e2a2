#pragma once
// Handlers are not supposed to throw, but one that does must cost only its
// own request. The dispatch of every request and the recovery step both turn
// what was thrown into an ordinary error with this one function.

#include <exception>

#include "base/error.hpp"

namespace http::detail {

// The error a thrown value stands for: a thrown base::Error as it is, the
// text of a std::exception, a thrown text or number as its text, and
// "unknown fault" for anything else.
base::Error errorFromFault(std::exception_ptr fault);

}  // namespace http::detail
