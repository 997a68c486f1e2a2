#pragma once
#include <string_view>

namespace base {

// `text` without the white space at both ends, white space as Unicode defines
// it (ASCII space, tab, LF, VT, FF, CR, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). A byte-order mark is not white space.
std::string_view trimSpace(std::string_view text);

}  // namespace base
