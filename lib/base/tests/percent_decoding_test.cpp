/*
 * Runs the same inputs through the lenient decoder and the strict one, the latter with and without
 * "+" as a space. They agree on well-formed escapes and part ways on a stray "%", where strict
 * decoding yields nullopt for the whole text.
 */
#include "base/percent_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  std::string text;
  std::string lenient;                // a stray "%" stands for itself
  std::optional<std::string> strict;  // a stray "%" is an error
  std::optional<std::string> form;    // strict, "+" a space
};

TEST(PercentDecoding, EachWayKeepsItsRules) {
  const Case cases[] = {
      {"", "", "", ""},
      {"plain", "plain", "plain", "plain"},
      {"%D1%82%D0%B5%D1%81%D1%82", "тест", "тест", "тест"},
      {"%6cinux%2F%2f", "linux//", "linux//", "linux//"},
      {"a+b%2B", "a+b+", "a+b+", "a b+"},
      {"100%", "100%", std::nullopt, std::nullopt},
      {"%4", "%4", std::nullopt, std::nullopt},
      {"%zz%41", "%zzA", std::nullopt, std::nullopt},
      {"%%41", "%A", std::nullopt, std::nullopt},
      {"%4%41%", "%4A%", std::nullopt, std::nullopt},
      {"%00%ff", std::string("\0\xff", 2), std::string("\0\xff", 2), std::string("\0\xff", 2)},
  };
  for (const Case& c : cases) {
    // A stray "%" consumes only itself: in "%4%41%" the first one stays, "4" follows as text,
    // "%41" still becomes "A", and the last "%" stays.
    EXPECT_EQ(base::percentDecodedLeniently(c.text), c.lenient) << c.text;
    EXPECT_EQ(base::percentDecodedStrictly(c.text, false), c.strict) << c.text;
    EXPECT_EQ(base::percentDecodedStrictly(c.text, true), c.form) << c.text;
  }
}

}  // namespace
