#pragma once
// Whether a text can stand as the target of an HTTP request.
//
// Accepted: "*"; a path beginning with "/"; an absolute URI, that is a scheme
// (a letter, then letters, digits, "+", "-", ".") followed by ":" and the
// rest. Anything after the first "#" is cut off before the check, and the text
// after the first "?" is not examined.
//
// Rejected: empty text (also after cutting the fragment), a relative reference
// ("img/a.png"), any control byte (below 0x20, or 0x7F), a malformed percent
// escape in the path, and after "scheme://" an invalid authority: a host with
// characters outside the URI host syntax (a space, for instance), a bad IP
// literal, or a port that is not a number from 0 to 65535.
//
// Bytes from 0x80 on (UTF-8 text) are accepted in paths and host names:
// links are written with non-Latin paths as they are.
//
// Pure and thread-safe.

#include <string_view>

namespace validate {

bool isRequestTarget(std::string_view text);

}  // namespace validate
