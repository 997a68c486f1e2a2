#pragma once
// Simple (one-to-one) case mapping of single code points, ICU's, for the
// letters of ASCII, Latin-1, Latin Extended-A and Additional, Greek, Cyrillic
// (with its extensions), Armenian, small Roman numerals and full-width Latin.
// Any other code point is its own upper and lower case. Pure.

#include <string>
#include <string_view>

namespace base {

char32_t upperCase(char32_t code);
char32_t lowerCase(char32_t code);

// `text` with every code point lower-cased; bytes that are not valid UTF-8
// are kept as they are.
std::string lowerText(std::string_view text);

// `text` with its first code point upper-cased; the rest, and text that does
// not start with valid UTF-8, unchanged.
std::string upperFirst(std::string_view text);

}  // namespace base
