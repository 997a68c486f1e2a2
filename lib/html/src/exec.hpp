#pragma once
// Execution: walks an escaped template with a data value and appends the
// page to an output buffer. All state of a render lives in one Executor on
// the caller's stack, so any number of renders may share the parsed set.

#include <string>

#include "base/error.hpp"
#include "node.hpp"

namespace html::detail {

// `page`, when not null, is what the layout function inserts. On failure
// `out` holds an unspecified part of the output.
base::Status execute(const Template& t, const Value& data, const Template* page, std::string& out);

}  // namespace html::detail
