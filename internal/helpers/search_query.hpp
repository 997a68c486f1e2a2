#pragma once
// What a reader types into the search box, made safe to show back and to
// hand to a full-text index. Pure functions, safe from any thread.
//
// The index is asked in boolean mode with the reader's words only: every
// character that mode would read as an operator (+ - < > ( ) ~ * " @) is a
// separator here, so no query can change the meaning of the search; each
// word is then looked up as a prefix ("контекст*" also finds "контекста"),
// the closest a word index comes to Russian word forms.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace helpers {

// Longest query looked at, in characters; the rest is dropped.
inline constexpr std::size_t kMaxSearchQueryChars = 200;
// Words of a query that take part in the search.
inline constexpr std::size_t kMaxSearchWords = 10;
// Bytes of one word; longer runs are no word anyone types.
inline constexpr std::size_t kMaxSearchWordBytes = 84;

// The query as shown back: malformed UTF-8 and control characters dropped,
// white space at both ends removed, at most kMaxSearchQueryChars characters.
std::string NormalizeSearchQuery(std::string_view raw);

// The words of a normalized query: runs of letters and digits, at most
// kMaxSearchWords of them, each at most kMaxSearchWordBytes.
std::vector<std::string> SearchWords(std::string_view query);

// "слово* другое*": the text for MATCH ... AGAINST (? IN BOOLEAN MODE).
// Empty when there are no words.
std::string BooleanModeQuery(const std::vector<std::string>& words);

}  // namespace helpers
