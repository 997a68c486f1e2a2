#pragma once
// Checks on a request's head (request line and header fields) made on the
// bytes as they came, before the parser sees them: what the parser would
// quietly mend must be refused instead.

#include <cstddef>
#include <string_view>

namespace http::detail {

// Whether the head that `buffered` begins with continues a line on the next
// one (a line beginning with a space or a tab: the obsolete line folding).
// The parser would join such a line to the field before it, so that
// "Content-Length: 1\r\n 0" would read as "1 0" here and as 1 or 10
// elsewhere; every such head is refused. Only a complete head is judged (up
// to its empty line, looked for within `limit` bytes); false until then.
bool headIsFolded(std::string_view buffered, std::size_t limit);

}  // namespace http::detail
