/*
 * Checks the steps from what a visitor types to a full-text query in boolean mode:
 * NormalizeSearchQuery tidies the text, SearchWords splits it and BooleanModeQuery adds "*" to
 * each word. The second test covers the limits on length and number of words.
 */
#include "helpers/search_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SearchQuery, OperatorsAndPunctuationOnlySeparateWords) {
  // No operator typed by the visitor survives: "e-mail" becomes two words, and "_" separates them
  // as well. Text without a single word gives an empty query.
  const struct {
    const char* query;
    const char* boolean;
  } cases[] = {
      {"Контекст", "Контекст*"},
      {"  базы   данных ", "базы* данных*"},
      {"+go -rust", "go* rust*"},
      {"\"точная фраза\" @3 (a | b) ~x <y >z", "точная* фраза* 3* a* b* x* y* z*"},
      {"100% _under_score", "100* under* score*"},
      {"e-mail", "e* mail*"},
      {"«ёлка» — и т.д.", "ёлка* и* т* д*"},
      {"' OR 1=1; DROP TABLE article; --", "OR* 1* 1* DROP* TABLE* article*"},
      {"+-*()<>~\"@", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helpers::BooleanModeQuery(helpers::SearchWords(helpers::NormalizeSearchQuery(c.query))), c.boolean)
        << c.query;
  }
}

TEST(SearchQuery, LongAndMalformedInputIsCut) {
  std::string longQuery;
  for (int i = 0; i < 300; ++i) longQuery += "я";
  const std::string shown = helpers::NormalizeSearchQuery(longQuery);
  // "я" takes two bytes in UTF-8, hence the doubled limit.
  EXPECT_EQ(shown.size(), helpers::kMaxSearchQueryChars * 2) << "characters, not bytes";

  EXPECT_EQ(helpers::NormalizeSearchQuery("ab\xFF\xC0 c\td\x01"), "ab c d") << "bad UTF-8 dropped, controls spaced";

  std::string manyWords;
  for (int i = 0; i < 30; ++i) manyWords += "w" + std::to_string(i) + " ";
  EXPECT_EQ(helpers::SearchWords(manyWords).size(), helpers::kMaxSearchWords);
  // An overlong word is shortened, not dropped.
  EXPECT_EQ(helpers::SearchWords(std::string(500, 'a')).front().size(), helpers::kMaxSearchWordBytes);
}

}  // namespace
