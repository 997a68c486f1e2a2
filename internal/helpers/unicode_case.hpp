#pragma once
// Upper-casing single code points, for messages that start with a field name
// or a Russian word. Covers the simple (one-to-one) mappings of Latin,
// Latin-1, Latin Extended-A, Greek, Cyrillic (with its extensions), Armenian
// and full-width Latin; any other code point is its own upper case. Pure.

#include <string>
#include <string_view>

namespace helpers {

char32_t ToUpper(char32_t cp);

// `text` with its first code point upper-cased; the rest, and text that does
// not start with valid UTF-8, unchanged.
std::string UpperFirst(std::string_view text);

}  // namespace helpers
