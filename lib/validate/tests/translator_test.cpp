/*
 * Checks how message texts are stored under a key and filled with parameters, and how a number
 * picks its Russian word form. eastSlavicCardinal turns the number's text into a category, and
 * cardinal uses that category to find the form registered for the key. Plain texts go through add
 * and translate instead. Failures come back as results without a value, which the tests check
 * directly.
 */
#include "validate/translator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "validate/plural.hpp"

namespace {

using validate::PluralCategory;

struct PluralCase {
  std::string number;
  PluralCategory category;
  std::string word;
};

// Builds the translator the plural table runs on, with a form of "max" for each category the table
// expects. The "other" form serves fractions, so "1.5" gives "1.5 символы".
validate::Translator russianWords() {
  auto t = validate::Translator::make("RU");
  EXPECT_TRUE(t.has_value());
  EXPECT_TRUE(t->addCardinal("max", PluralCategory::one, "{0} символ"));
  EXPECT_TRUE(t->addCardinal("max", PluralCategory::few, "{0} символа"));
  EXPECT_TRUE(t->addCardinal("max", PluralCategory::many, "{0} символов"));
  EXPECT_TRUE(t->addCardinal("max", PluralCategory::other, "{0} символы"));
  return *t;
}

TEST(PluralTest, RussianCategoriesAndWordForms) {
  // The last digit alone does not decide: 21 and 101 take "one", but 11 and 111 take "many"
  // because their last two digits are 11. In the same way 22 is "few" and 12 is "many".
  const std::array<PluralCase, 14> cases{{
      {"1", PluralCategory::one, "1 символ"},
      {"2", PluralCategory::few, "2 символа"},
      {"5", PluralCategory::many, "5 символов"},
      {"11", PluralCategory::many, "11 символов"},
      {"12", PluralCategory::many, "12 символов"},
      {"14", PluralCategory::many, "14 символов"},
      {"21", PluralCategory::one, "21 символ"},
      {"22", PluralCategory::few, "22 символа"},
      {"25", PluralCategory::many, "25 символов"},
      {"111", PluralCategory::many, "111 символов"},
      {"255", PluralCategory::many, "255 символов"},
      {"0", PluralCategory::many, "0 символов"},
      {"1.5", PluralCategory::other, "1.5 символы"},
      {"101", PluralCategory::one, "101 символ"},
  }};
  auto translator = russianWords();
  for (const auto& c : cases) {
    EXPECT_EQ(validate::eastSlavicCardinal(c.number), c.category) << c.number;
    // A failed lookup becomes "<error>", which matches no row, so it shows up as a plain mismatch
    // instead of an access to a missing value.
    EXPECT_EQ(translator.cardinal("max", c.number).value_or("<error>"), c.word) << c.number;
  }
}

TEST(TranslatorTest, FillsNumberedPlaceholders) {
  validate::Translator t("ru", validate::eastSlavicCardinal);
  ASSERT_TRUE(t.add("max", "{0} должен содержать максимум {1}"));
  // The second parameter is already a counted phrase; translate puts it in place of {1} as it is
  // and picks no plural form itself.
  std::array<std::string, 2> params{"Tag", "255 символов"};
  EXPECT_EQ(t.translate("max", params).value(), "Tag должен содержать максимум 255 символов");
  // Placeholders without a parameter and stray braces stay as written.
  std::array<std::string, 1> one{"A"};
  EXPECT_EQ(validate::fillPlaceholders("{0}{1}{x}{", one), "A{1}{x}{");
}

TEST(TranslatorTest, RefusesDuplicatesUnlessOverriding) {
  validate::Translator t("ru", validate::eastSlavicCardinal);
  ASSERT_TRUE(t.add("required", "first"));
  auto again = t.add("required", "second");
  ASSERT_FALSE(again);
  // The refusal has to name the key, so that whoever registers many texts can tell which one
  // clashed.
  EXPECT_NE(again.error().message.find("required"), std::string::npos);
  std::array<std::string, 0> none{};
  EXPECT_EQ(t.translate("required", none).value(), "first");
  ASSERT_TRUE(t.add("required", "second", true));
  EXPECT_EQ(t.translate("required", none).value(), "second");
  ASSERT_TRUE(t.addCardinal("max", PluralCategory::one, "{0} a"));
  // Plural forms are refused as duplicates per key and category, even when the new text differs.
  EXPECT_FALSE(t.addCardinal("max", PluralCategory::one, "{0} b"));
}

TEST(TranslatorTest, ReportsMissingTextsAndLocales) {
  validate::Translator t("ru", validate::eastSlavicCardinal);
  std::array<std::string, 0> none{};
  EXPECT_FALSE(t.translate("uri", none));
  // Nothing is registered for "max" yet. Once "many" is added, "1" still fails below, as a
  // category without a form does not borrow another one's.
  EXPECT_FALSE(t.cardinal("max", "5"));
  ASSERT_TRUE(t.addCardinal("max", PluralCategory::many, "{0} символов"));
  EXPECT_FALSE(t.cardinal("max", "1"));  // no "one" form registered
  EXPECT_FALSE(validate::Translator::make("xx-unknown"));
  EXPECT_EQ(validate::Translator::make("Ru").value().locale(), "ru");
}

}  // namespace
