/*
 * Turns a reply into an error whose message starts with the three-digit code.
 */
#include "smtp/error.hpp"

#include <cstdio>

namespace smtp {

base::Error replyError(const Reply& reply) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d ", reply.code);
  return base::Error{.message = code + reply.text, .code = reply.code, .domain = &kErrorDomain};
}

}  // namespace smtp
