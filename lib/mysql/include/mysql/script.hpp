#pragma once
// A SQL script (a migration file) cut into its statements.
//
// Statements end at ";" outside quoted text ('...', "...", `...`, with
// backslash escapes in the first two) and outside comments ("-- " and "#" to
// the end of the line, "/* ... */"). Each statement comes back without the
// ";" and without white space around it; pieces that hold nothing but white
// space and comments are left out. A script whose last quote or block
// comment never closes gives that rest as one more statement, which the
// server then refuses with its own message.
//
// Pure and thread-safe; the views point into `script`.

#include <string_view>
#include <vector>

namespace mysql {

std::vector<std::string_view> splitStatements(std::string_view script);

}  // namespace mysql
