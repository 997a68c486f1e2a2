/*
 * Splits UTF-8 text into words and turns each into the terms an index stores. Stemmer::words finds
 * the word boundaries and hands each slice to termsOf, which lower-cases it, notes the scripts and
 * signs in it and picks the English stemmer, the Russian one or none. Stemmer::terms runs on top
 * of words and drops repeats. The two libstemmer objects live as long as the Stemmer and are
 * reused for each word.
 */
#include "textsearch/terms.hpp"

#include <libstemmer.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"

namespace textsearch {
namespace {

enum class Script { latin, cyrillic, other };

// Beyond ASCII a code counts only when it has another case, so digits outside ASCII and letters of
// scripts without case separate words.
bool isLetterOrDigit(char32_t code) {
  if (code < 0x80) return base::ascii::isAlnum(static_cast<char>(code));
  return base::lowerCase(code) != code || base::upperCase(code) != code;
}

// Expects a lower-cased code: the Cyrillic range starts at "а" (U+0430), so a capital would come
// out as other. Accented Latin letters are other too.
Script scriptOf(char32_t lower) {
  if (lower < 0x80) return base::ascii::isAlpha(static_cast<char>(lower)) ? Script::latin : Script::other;
  if (lower >= 0x0430 && lower <= 0x045F) return Script::cyrillic;
  return Script::other;
}

struct StemmerFree {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};
using StemmerPtr = std::unique_ptr<sb_stemmer, StemmerFree>;

std::string stem(sb_stemmer* algorithm, const std::string& word) {
  // A stemmer that could not be created is null; words are then kept unstemmed.
  if (algorithm == nullptr) return word;
  const sb_symbol* out =
      sb_stemmer_stem(algorithm, reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (out == nullptr) return word;  // out of memory: the word as it is still finds itself
  // Copied at once, because the result sits in the stemmer's own buffer, which the next call
  // overwrites.
  return {reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(algorithm))};
}

bool isRussianVowel(char32_t c) {
  return c == U'а' || c == U'е' || c == U'и' || c == U'о' || c == U'у' || c == U'ы' || c == U'э' || c == U'ю' ||
         c == U'я' || c == U'ё';
}
bool isRussianConsonant(char32_t c) {
  return c >= U'а' && c <= U'я' && !isRussianVowel(c) && c != U'ь' && c != U'ъ' && c != U'й';
}

// "ошибок" → "ошибк": the stem without the vowel between its last two
// consonants, or nothing when it does not end so (or is too short to).
std::optional<std::string> withoutFleetingVowel(const std::string& stem) {
  // Decoded to code points because a Cyrillic letter takes two bytes, and the test below counts
  // letters from the end.
  std::u32string codes;
  for (std::string_view rest = stem; !rest.empty();) {
    auto decoded = base::decodeUtf8(rest);
    if (!decoded) return std::nullopt;
    codes.push_back(decoded->code);
    rest.remove_prefix(decoded->length);
  }
  const std::size_t n = codes.size();
  // For "ошибок" n is 6: "к" at 5 and "б" at 3 are consonants and "о" at 4 is removed, giving
  // "ошибк". A three-letter stem such as "сон" is left alone.
  if (n < 4 || !isRussianConsonant(codes[n - 1]) || !isRussianConsonant(codes[n - 3])) return std::nullopt;
  if (codes[n - 2] != U'о' && codes[n - 2] != U'е' && codes[n - 2] != U'ё') return std::nullopt;
  codes.erase(n - 2, 1);
  std::string out;
  for (char32_t c : codes) base::appendUtf8(out, c);
  return out;
}

}  // namespace

struct Stemmer::Algorithms {
  StemmerPtr russian{sb_stemmer_new("russian", "UTF_8")};
  StemmerPtr english{sb_stemmer_new("english", "UTF_8")};
};

Stemmer::Stemmer() : algorithms_(std::make_unique<Algorithms>()) {}
Stemmer::~Stemmer() = default;

std::vector<std::string> Stemmer::termsOf(std::string_view word) {
  std::string lower;
  bool digits = false, latin = false, cyrillic = false, symbol = false;
  while (!word.empty()) {
    auto decoded = base::decodeUtf8(word);
    if (!decoded) break;
    word.remove_prefix(decoded->length);
    char32_t code = base::lowerCase(decoded->code);
    // Done after lower-casing, so "Ё" is covered, and before stemming, so both spellings reach the
    // same stem.
    if (code == U'ё') code = U'е';
    if (code == U'+' || code == U'#') symbol = true;
    if (code < 0x80 && base::ascii::isDigit(static_cast<char>(code))) digits = true;
    const Script script = scriptOf(code);
    latin = latin || script == Script::latin;
    cyrillic = cyrillic || script == Script::cyrillic;
    base::appendUtf8(lower, code);
  }
  // Kept lower-cased but unstemmed: "C++" gives "c++", "utf8" stays "utf8", and so does a word
  // mixing Latin and Cyrillic or having neither, such as a Greek one. An empty word gives one
  // empty term.
  if (digits || symbol || (latin && cyrillic) || !(latin || cyrillic)) return {lower};
  if (latin) return {stem(algorithms_->english.get(), lower)};
  std::vector<std::string> terms{stem(algorithms_->russian.get(), lower)};
  if (auto shorter = withoutFleetingVowel(terms.front())) terms.push_back(std::move(*shorter));
  return terms;
}

std::vector<Word> Stemmer::words(std::string_view text) {
  std::vector<Word> out;
  std::size_t at = 0, start = 0;
  bool inWord = false, latinOnly = true;
  // Does nothing outside a word, so it can be called at each separator and again at the end of the
  // text.
  const auto finish = [&](std::size_t end) {
    if (inWord) out.push_back({start, end - start, termsOf(text.substr(start, end - start))});
    inWord = false;
  };
  while (at < text.size()) {
    auto decoded = base::decodeUtf8(text.substr(at));
    // A malformed byte is stepped over singly, and code 0 keeps it from matching '+' or '#', so it
    // ends the current word.
    const std::size_t length = decoded ? decoded->length : 1;
    const char32_t code = decoded ? decoded->code : 0;
    if (decoded && isLetterOrDigit(code)) {
      if (!inWord) {
        inWord = true;
        latinOnly = true;
        start = at;
      }
      // True for ASCII letters and digits alike; one accented or Cyrillic letter clears it, and a
      // following '+' then separates.
      latinOnly = latinOnly && code < 0x80;
    } else if (inWord && latinOnly && (code == U'+' || code == U'#')) {
      // "c++", "c#": the signs stay with the name, and end it.
      std::size_t end = at;
      while (end < text.size() && (text[end] == '+' || text[end] == '#')) ++end;
      // In "C++ x" the signs at 1 and 2 move at to 3, and the word is offset 0, length 3. The
      // continue skips the step below, which would jump over the next character.
      at = end;
      finish(end);
      continue;
    } else {
      finish(at);
    }
    at += length;
  }
  // Closes a word that runs up to the end of the text.
  finish(at);
  return out;
}

std::vector<std::string> Stemmer::terms(std::string_view text) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (auto& word : words(text)) {
    for (auto& term : word.terms) {
      // insert copies the term into seen before it is moved to out, so the order of the two
      // matters.
      if (seen.insert(term).second) out.push_back(std::move(term));
    }
  }
  return out;
}

}  // namespace textsearch
