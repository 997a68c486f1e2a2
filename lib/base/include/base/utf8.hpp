#pragma once
// UTF-8 encoding and decoding of single code points.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct DecodedChar {
  char32_t code;
  std::size_t length;  // bytes taken from the text
};

// The code point at the start of `text`, or nothing when it does not start
// with a well-formed UTF-8 sequence (overlong forms and surrogates included).
std::optional<DecodedChar> decodeUtf8(std::string_view text);

// Appends the UTF-8 form of `code` (which must be a Unicode scalar value).
void appendUtf8(std::string& out, char32_t code);

}  // namespace base
