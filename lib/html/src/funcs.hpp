#pragma once
// The built-in functions every template may call. `and` and `or` evaluate
// lazily and live in the executor; the rest take evaluated arguments.

#include <span>
#include <string>

#include "base/error.hpp"
#include "html/value.hpp"
#include "node.hpp"

namespace html::detail {

// Errors are bare texts ("wrong number of args for len: want 1 got 2"); the
// executor adds the template and line.
base::Result<Value> callBuiltin(Builtin builtin, std::span<const Value> args);

// printf's formatting: %s %v %d %q %f %e %g %x %X %t %c %% with flags - + 0 and
// space, width and precision.
std::string formatPrintf(std::string_view format, std::span<const Value> args);

}  // namespace html::detail
