/*
 * Checks the Russian translator that GetDefaultTranslator makes for a validator's rules. Failures
 * are built by hand and turned into text with message, so no form is validated here.
 */
#include "helpers/trans.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// A broken "max" rule on the field Tag. The limit is text, as a rule's parameter is, which lets
// the table below try "1.5" too.
validate::FieldError maxFailure(std::string limit) { return {"Form", "Tag", "max", std::move(limit)}; }

TEST(GetDefaultTranslatorTest, RussianTextsOfEveryKnownRule) {
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator);
  ASSERT_TRUE(translator.has_value());
  EXPECT_EQ(translator->locale(), "ru");
  // Asks the validator for its rules instead of listing them, so a new rule without a Russian text
  // fails here.
  for (std::string_view tag : validator.rules()) EXPECT_TRUE(translator->has(tag)) << tag;
  EXPECT_EQ((validate::FieldError{"Form", "Tag", "required", ""}.message(*translator)), "Tag обязательное поле");
  EXPECT_EQ((validate::FieldError{"Form", "Image", "uri", ""}.message(*translator)), "Image должен быть URI");
}

TEST(GetDefaultTranslatorTest, MaxMessageUsesTheWordFormOfItsLimit) {
  // The noun follows the limit: 21 takes the singular and 22 the form of 2, while 11, 12 and 111
  // take the form of 5. A fraction has a form of its own.
  const std::array<std::pair<std::string, std::string>, 11> cases{{
      {"1", "1 символ"},
      {"2", "2 символа"},
      {"5", "5 символов"},
      {"11", "11 символов"},
      {"12", "12 символов"},
      {"21", "21 символ"},
      {"22", "22 символа"},
      {"25", "25 символов"},
      {"111", "111 символов"},
      {"255", "255 символов"},
      {"1.5", "1.5 символы"},
  }};
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator).value();
  for (const auto& [limit, words] : cases) {
    EXPECT_EQ(maxFailure(limit).message(translator), "Tag должен содержать максимум " + words) << limit;
  }
}

TEST(GetDefaultTranslatorTest, EachCallMakesAnIndependentTranslator) {
  validate::Validator validator;
  auto first = helpers::GetDefaultTranslator(validator);
  auto second = helpers::GetDefaultTranslator(validator);
  ASSERT_TRUE(first && second);
  // Replaces the text in the first translator only. The second must still give the default one,
  // which it would not if they shared a table.
  ASSERT_TRUE(first->add("required", "changed", true));
  EXPECT_EQ((validate::FieldError{"F", "X", "required", ""}.message(*second)), "X обязательное поле");
}

}  // namespace
