#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), as HTTP basic
// authentication and SMTP AUTH exchanges use it, through OpenSSL's codec.
// Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string encodeBase64(std::string_view bytes);

// Strict: a multiple of four characters of the alphabet, "=" only as the
// last one or two of them; no white space. Nothing for anything else. The
// unused low bits of the last group are not checked.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace base
