#pragma once
// Unicode-aware text helpers for settings and server challenges, on UTF-8.
// Bytes that are not valid UTF-8 are kept as they are.

#include <string>
#include <string_view>

namespace mailer {

// Without leading and trailing white space (the Unicode White_Space set:
// ASCII blanks, NEL, NO-BREAK SPACE, the Zs spaces, LINE and PARAGRAPH SEPARATOR).
std::string_view TrimSpace(std::string_view text);

// Lower case for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic;
// other characters unchanged.
std::string ToLower(std::string_view text);

}  // namespace mailer
