#pragma once
// How literal template text moves the HTML context: a table of one pure
// function per state, each consuming a prefix of the text and returning the
// context after it.

#include <string>
#include <string_view>

#include "context.hpp"

namespace html::detail {

// The context after `text` when it starts in `c`. An empty `error` on
// return means success; otherwise it says what could not be followed.
Context contextAfterText(Context c, std::string_view text, std::string& error);

// Where an action or a branch really is when the context is ambiguous about
// it: an action right after "name=" starts an unquoted value, and a tag after
// its name is where an attribute name starts.
Context nudge(Context c);

}  // namespace html::detail
