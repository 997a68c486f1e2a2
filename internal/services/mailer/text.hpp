#pragma once
// Unicode-aware lower-casing of server challenges, on UTF-8.
// Bytes that are not valid UTF-8 are kept as they are.

#include <string>
#include <string_view>

namespace mailer {

// Lower case for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic;
// other characters unchanged.
std::string ToLower(std::string_view text);

}  // namespace mailer
