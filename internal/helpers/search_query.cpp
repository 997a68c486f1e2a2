/*
 * Turns typed text into a boolean-mode search string in three steps: NormalizeSearchQuery tidies
 * the raw bytes, SearchWords splits the result into words, and BooleanModeQuery joins those as
 * prefixes. The last step escapes nothing, so it must be given only words from SearchWords, which
 * has already removed the operators.
 */
#include "helpers/search_query.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace helpers {
namespace {

// Letters and digits of any script; punctuation blocks (general
// punctuation, arrows, symbols, CJK punctuation) and the Latin-1 signs
// separate words like ASCII punctuation does.
bool isWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c < 0xC0) return false;
  // The signs × and ÷ sit among the Latin-1 letters, so the range test above lets them through.
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  return true;
}

}  // namespace

std::string NormalizeSearchQuery(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() < kMaxSearchQueryChars * 4 ? raw.size() : kMaxSearchQueryChars * 4);
  std::size_t chars = 0;
  while (!raw.empty() && chars < kMaxSearchQueryChars) {
    const auto decoded = base::decodeUtf8(raw);
    if (!decoded) {
      // A malformed byte is skipped alone and does not count towards the limit.
      raw.remove_prefix(1);
      continue;
    }
    const std::string_view bytes = raw.substr(0, decoded->length);
    raw.remove_prefix(decoded->length);
    const char32_t c = decoded->code;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out.push_back(' ');  // a tab or line break between words still separates them
    } else {
      out.append(bytes);
    }
    ++chars;
  }
  return std::string(base::trimSpace(out));
}

std::vector<std::string> SearchWords(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    if (!word.empty() && words.size() < kMaxSearchWords) words.push_back(word);
    word.clear();
  };
  while (!query.empty()) {
    const auto decoded = base::decodeUtf8(query);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && isWordCharacter(decoded->code)) {
      // A character that would pass 84 bytes is dropped while the word stays open, so 50 two-byte
      // Cyrillic letters yield one word of the first 42.
      if (word.size() + length <= kMaxSearchWordBytes) word.append(query.substr(0, length));
    } else {
      endWord();
    }
    query.remove_prefix(length);
  }
  endWord();
  return words;
}

std::string BooleanModeQuery(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word).push_back('*');
  }
  return out;
}

}  // namespace helpers
