#pragma once
// Escaping for code that builds trusted HTML by hand: a value joined into
// markup that will be printed raw (TrustedHtml, noescape) must pass through
// EscapeText first, or it can carry markup of its own.

#include <string>
#include <string_view>

namespace html {

// `text` with &, <, >, ", ' and NUL replaced by entities: safe as HTML text
// and inside quoted attribute values.
std::string escapeText(std::string_view text);

}  // namespace html
