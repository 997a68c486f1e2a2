/*
 * Tests how textsearch::Stemmer cuts text into words and turns words into search terms. Two
 * spellings match when their term lists have an entry in common; the parameterised suite demands
 * that for forms of one word, and a plain test rules it out for different words. The remaining
 * tests take the places reported by words() to cut each word back out of the source text, and
 * check that terms() gives distinct terms.
 */
#include "textsearch/terms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// False when either list is empty, so a word that yields no terms fails the test for matching
// forms but passes the one for different words.
bool shareATerm(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::ranges::any_of(a, [&](const std::string& t) { return std::ranges::find(b, t) != b.end(); });
}

// Word forms a reader types and the forms an article holds: every two forms
// of a row must meet in a term.
struct FormsCase {
  std::vector<std::string> forms;
};

class SameTermTest : public ::testing::TestWithParam<FormsCase> {};

TEST_P(SameTermTest, FormsOfOneWordMeet) {
  textsearch::Stemmer stemmer;
  const auto& forms = GetParam().forms;
  // Each form is also paired with itself, which catches a form that yields no terms at all.
  for (const auto& a : forms) {
    for (const auto& b : forms) EXPECT_TRUE(shareATerm(stemmer.termsOf(a), stemmer.termsOf(b))) << a << " vs " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameTermTest,
    ::testing::Values(FormsCase{{"ошибок", "ошибка", "ошибки", "Ошибкам"}},
                      FormsCase{{"серверы", "сервер", "серверов"}}, FormsCase{{"запросы", "запрос", "запросами"}},
                      FormsCase{{"контекста", "контекст", "контексте"}}, FormsCase{{"индексов", "индекс", "индексы"}},
                      FormsCase{{"таймерами", "таймер", "таймеры"}}, FormsCase{{"горутину", "горутина", "горутины"}},
                      FormsCase{{"статьи", "статья", "статью"}}, FormsCase{{"потолок", "потолка", "потолком"}},
                      FormsCase{{"ёлка", "елка", "ЁЛКИ"}}, FormsCase{{"servers", "server", "Server"}},
                      FormsCase{{"Go", "go", "GO"}}));

TEST(StemmerTest, DifferentWordsStayApart) {
  textsearch::Stemmer stemmer;
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"сервер", "север"}, {"c++", "c"}, {"c#", "c++"}, {"go", "gopher"}, {"база", "бас"}, {"x86", "x64"}}) {
    EXPECT_FALSE(shareATerm(stemmer.termsOf(a), stemmer.termsOf(b))) << a << " vs " << b;
  }
}

TEST(StemmerTest, SplitsTextIntoWordsWithTheirPlaces) {
  textsearch::Stemmer stemmer;
  const std::string text = "C++ и Go: HTTP/2, «ошибки»… x86-64 C# — 42";
  std::vector<std::string> written;
  std::vector<std::vector<std::string>> terms;
  for (const auto& word : stemmer.words(text)) {
    // Offset and length are byte positions in UTF-8 text, as substr counts bytes: "ошибки" is 12
    // long.
    written.push_back(text.substr(word.offset, word.length));
    terms.push_back(word.terms);
  }
  // "/" and "-" part words, while "+" and "#" stay attached to the letter before them. The indexes
  // below are places in this list.
  EXPECT_EQ(written, (std::vector<std::string>{"C++", "и", "Go", "HTTP", "2", "ошибки", "x86", "64", "C#", "42"}));
  EXPECT_EQ(terms[0], std::vector<std::string>{"c++"});
  EXPECT_EQ(terms[2], std::vector<std::string>{"go"});
  EXPECT_TRUE(shareATerm(terms[5], stemmer.termsOf("ошибок")));
  EXPECT_EQ(terms[6], std::vector<std::string>{"x86"}) << "a word with digits is kept as it is";
  EXPECT_EQ(terms[8], std::vector<std::string>{"c#"});
}

TEST(StemmerTest, TermsAreDistinctInFirstOrder) {
  textsearch::Stemmer stemmer;
  const auto terms = stemmer.terms("Ошибки, ошибок и снова ошибка; и всё.");
  std::vector<std::string> unique = terms;
  std::ranges::sort(unique);
  // unique only drops equal neighbours, hence the sorted copy; it returns the leftover tail, which
  // is empty when there were no duplicates.
  EXPECT_EQ(std::ranges::unique(unique).begin(), unique.end()) << "no term twice";
  EXPECT_EQ(terms.front(), stemmer.termsOf("ошибка").front());
  EXPECT_NE(std::ranges::find(terms, "и"), terms.end());
}

TEST(StemmerTest, BrokenBytesSeparateWordsAndNothingIsLost) {
  textsearch::Stemmer stemmer;
  std::vector<std::string> written;
  // 0xFF and 0xFE never occur in UTF-8, and the final 0xD0 starts a two-byte sequence that the
  // text ends too early to complete.
  const std::string text =
      "аб\xff\xfe"
      "вг\xd0";
  for (const auto& word : stemmer.words(text)) written.push_back(text.substr(word.offset, word.length));
  EXPECT_EQ(written, (std::vector<std::string>{"аб", "вг"}));
  EXPECT_TRUE(stemmer.words("").empty());
  EXPECT_TRUE(stemmer.words(" — … «» ").empty());
}

}  // namespace
