#pragma once
// Words of a text as a search index keeps them: lower case, "ё" read as "е",
// and reduced to their stems, so that «ошибок», «ошибки» and «ошибка» are
// one term. Russian words go through the Russian stemmer and Latin ones
// through the English; a word holding digits, or a programming language's
// name such as "c++" or "c#", is kept as it is. Words of every length count:
// "go" and "c" are terms.
//
// The stemmer keeps the vowel that Russian drops from some words' last
// syllable ("ошибок" but "ошибка", "потолок" but "потолка"), so a Russian
// stem ending in a consonant, "о", "е" or "ё", and a consonant has a second
// term without that vowel: "ошибок" is both "ошибок" and "ошибк", and meets
// "ошибка" in the second. An index keeps both; a query matches either.
//
// A word is a run of letters and digits (letters of any cased script: Latin,
// Cyrillic, Greek, …); everything else separates words. A '+' or '#' right
// after a Latin word belongs to it. Malformed UTF-8 separates words too.
//
// A Stemmer is not thread-safe: make one per thread or per use (it costs a
// small allocation).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace textsearch {

// One word of a text, where it stands and what it is indexed as.
struct Word {
  std::size_t offset = 0;          // bytes from the text's start
  std::size_t length = 0;          // bytes
  std::vector<std::string> terms;  // one, or two with the dropped vowel
};

class Stemmer {
 public:
  Stemmer();
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // The terms of one word as written (any case): its stem, and for some
  // Russian words the stem without its fleeting vowel.
  std::vector<std::string> termsOf(std::string_view word);

  // Every word of `text` in order.
  std::vector<Word> words(std::string_view text);

  // The distinct terms of `text`'s words, in the order they first appear.
  std::vector<std::string> terms(std::string_view text);

 private:
  struct Algorithms;
  std::unique_ptr<Algorithms> algorithms_;
};

}  // namespace textsearch
