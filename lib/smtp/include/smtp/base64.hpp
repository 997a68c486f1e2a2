#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), as AUTH exchanges use it.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace smtp {

std::string encodeBase64(std::string_view bytes);
// Strict: padding required, no white space; an error for anything else.
base::Result<std::string> decodeBase64(std::string_view text);

}  // namespace smtp
