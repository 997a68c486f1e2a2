/*
 * Checks the byte after each line feed of a complete head, in place on the buffered bytes.
 */
#include "request_head.hpp"

namespace http::detail {

bool headIsFolded(std::string_view buffered, std::size_t limit) {
  const std::string_view looked = buffered.substr(0, limit);
  const std::size_t end = looked.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  // Keeps the last line's CRLF, so the final line feed has nothing after it and ends the loop.
  const std::string_view head = looked.substr(0, end + 2);
  for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
       at = head.find('\n', at + 1)) {
    if (head[at + 1] == ' ' || head[at + 1] == '\t') return true;
  }
  return false;
}

}  // namespace http::detail
