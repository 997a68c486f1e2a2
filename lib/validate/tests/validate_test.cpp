/*
 * Checks the path from a struct's rule list to the message a user reads. The sample structs are
 * described to Boost.Describe and given a Schema that pairs their members with rules; validate
 * then returns a FieldError for the first failing rule of a field. A Translator filled through
 * registerTranslation turns such an error into text. Malformed rule lists are caught by
 * static_assert, before a test runs.
 */
#include "validate/validator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <boost/describe/class.hpp>

namespace sample {

// The defaults matter: a Post left as it is has an empty Name and a false Active, and "required"
// counts both as not given.
struct Post {
  std::int64_t ID = 0;
  std::string Name;
  std::string Link;
  std::string Notes;
  bool Active = false;
  std::int64_t Rank = 0;
  std::map<std::int64_t, bool> Labels;
};
BOOST_DESCRIBE_STRUCT(Post, (), (ID, Name, Link, Notes, Active, Rank, Labels))

}  // namespace sample

template <>
struct validate::Schema<sample::Post> {
  static constexpr std::string_view name = "Post";
  // What "max" measures depends on the member: code points for Name, the value itself for Rank,
  // the number of entries for Labels. ID has no rules and so cannot fail. The rules run from left
  // to right, so Notes reaches "len=3" only after "min=2" has passed.
  static constexpr std::array<validate::FieldSpec, 7> fields{{
      {"ID", "", ""},
      {"Name", "name", "required,max=5"},
      {"Link", "link", "uri,max=12"},
      {"Notes", "notes", "min=2,len=3"},
      {"Active", "active", "required"},
      {"Rank", "rank", "max=10"},
      {"Labels", "", "max=1"},
  }};
};

namespace sample {

struct Card {
  std::string Picture;
};
BOOST_DESCRIBE_STRUCT(Card, (), (Picture))

}  // namespace sample

template <>
struct validate::Schema<sample::Card> {
  static constexpr std::string_view name = "Card";
  // With "optional" in the list an empty Picture passes; without it "uri" would refuse the empty
  // text.
  static constexpr std::array<validate::FieldSpec, 1> fields{{{"Picture", "picture", "optional,uri,max=8"}}};
};

namespace {

using validate::FieldError;

TEST(ValidatorTest, OptionalFieldIsCheckedOnlyWhenGiven) {
  struct Case {
    std::string picture;
    std::string failedRule;  // "" when it passes
  };
  // "/abcdefgh" is a valid target but has 9 characters against max=8, so it gets past "uri" and
  // fails on "max".
  const std::array<Case, 4> cases{{{"", ""}, {"/a.png", ""}, {"a b", "uri"}, {"/abcdefgh", "max"}}};
  validate::Validator v;
  for (const auto& c : cases) {
    auto failures = v.validate(sample::Card{c.picture});
    EXPECT_EQ(failures.empty() ? "" : failures.front().tag, c.failedRule) << c.picture;
  }
  const auto rules = v.rules();
  EXPECT_EQ(std::ranges::find(rules, "optional"), rules.end()) << "optional never fails, so has no message";
}

// Gives a Post that passes all its rules, for tests that then spoil one or two fields. Name and
// Rank sit exactly at their limits of 5 and 10, which shows that "max" includes its bound.
sample::Post validPost() {
  sample::Post p;
  p.Name = "абвгд";  // 5 code points, 10 bytes
  p.Link = "/a.png";
  p.Notes = "abc";
  p.Active = true;
  p.Rank = 10;
  return p;
}

TEST(ValidatorTest, ValidRecordHasNoFailures) {
  validate::Validator v;
  EXPECT_TRUE(v.validate(validPost()).empty());
}

TEST(ValidatorTest, ReportsFirstFailingRulePerFieldInFieldOrder) {
  sample::Post p;  // all zero values
  p.Labels = {{1, true}, {2, true}};
  p.Rank = 11;
  validate::Validator v;
  // The last value of an expected error is the rule's parameter as written in the schema, or empty
  // for a rule without one. The comparison covers order too, so the errors must follow the order
  // of the schema's fields.
  std::vector<FieldError> expected{
      {"Post", "Name", "required", ""}, {"Post", "Link", "uri", ""},  // "max" is not checked after a failing rule
      {"Post", "Notes", "min", "2"},    {"Post", "Active", "required", ""},
      {"Post", "Rank", "max", "10"},    {"Post", "Labels", "max", "1"},
  };
  EXPECT_EQ(v.validate(p), expected);
}

TEST(ValidatorTest, CountsCodePointsNotBytes) {
  struct Case {
    std::string name;
    bool passes;
  };
  // "ёжикй" takes 10 bytes but has 5 code points, so it passes max=5; one more letter makes 6 and
  // fails.
  const std::array<Case, 4> cases{{{"abcde", true}, {"abcdef", false}, {"ёжикй", true}, {"ёжикйй", false}}};
  validate::Validator v;
  for (const auto& c : cases) {
    auto p = validPost();
    p.Name = c.name;
    auto failures = v.validate(p);
    EXPECT_EQ(failures.empty(), c.passes) << c.name;
    if (!c.passes) {
      EXPECT_EQ(failures.at(0), (FieldError{"Post", "Name", "max", "5"}));
    }
  }
}

TEST(ValidatorTest, LaterRuleRunsWhenEarlierPasses) {
  auto p = validPost();
  p.Link = "/abcdefghijkl";  // a valid target of 13 characters
  // Four characters satisfy "min=2", so the check goes on to "len=3" and fails there.
  p.Notes = "abcd";
  validate::Validator v;
  std::vector<FieldError> expected{{"Post", "Link", "max", "12"}, {"Post", "Notes", "len", "3"}};
  EXPECT_EQ(v.validate(p), expected);
}

TEST(ValidatorTest, SchemaMistakesAreDetectedAtCompileTime) {
  // A broken expectation here stops the build. "max" needs a number after it and "required" takes
  // none, while an empty list is well formed and means no checks.
  static_assert(validate::isWellFormedRuleList("required,max=255"));
  static_assert(validate::isWellFormedRuleList(""));
  static_assert(!validate::isWellFormedRuleList("requird"));
  static_assert(!validate::isWellFormedRuleList("max"));
  static_assert(!validate::isWellFormedRuleList("max=ten"));
  static_assert(!validate::isWellFormedRuleList("required=1"));
  static_assert(validate::detail::schemaIsWellFormed<sample::Post>());
  SUCCEED();
}

// Registers the texts the rendering test needs. That test relies on what is absent too: there is
// no "few" form and no text for "uri", so adding either would change its expected messages.
validate::Translator russian(validate::Validator& v) {
  auto t = validate::Translator::make("ru").value();
  EXPECT_TRUE(v.registerTranslation("required", t, "{0} обязательное поле"));
  EXPECT_TRUE(v.registerTranslation("max", t, "{0} должен содержать максимум {1}"));
  EXPECT_TRUE(t.addCardinal("max", validate::PluralCategory::many, "{0} символов"));
  EXPECT_TRUE(t.addCardinal("max", validate::PluralCategory::one, "{0} символ"));
  return t;
}

TEST(FieldErrorTest, RendersThroughTranslator) {
  validate::Validator v;
  auto t = russian(v);
  struct Case {
    FieldError failure;
    std::string message;
  };
  // For "255" the number picks the "many" form, giving "255 символов", and that phrase then fills
  // {1} of the "max" text. A rule with no text at all falls back to the English message with the
  // full key.
  const std::array<Case, 5> cases{{
      {{"Post", "Name", "required", ""}, "Name обязательное поле"},
      {{"Post", "Name", "max", "255"}, "Name должен содержать максимум 255 символов"},
      {{"Post", "Name", "max", "21"}, "Name должен содержать максимум 21 символ"},
      // no form for "few": the bare number stands in
      {{"Post", "Name", "max", "3"}, "Name должен содержать максимум 3"},
      {{"Post", "Link", "uri", ""}, "Key: 'Post.Link' Error:Field validation for 'Link' failed on the 'uri' tag"},
  }};
  for (const auto& c : cases) EXPECT_EQ(c.failure.message(t), c.message);
  EXPECT_EQ(cases[0].failure.key(), "Post.Name");
}

TEST(ValidatorTest, RegistersOnlyKnownRulesOnce) {
  validate::Validator v;
  auto t = validate::Translator::make("ru").value();
  // "email" is not among the known rules, so the call fails although the translator has no text
  // for it yet.
  EXPECT_FALSE(v.registerTranslation("email", t, "{0} не адрес"));
  ASSERT_TRUE(v.registerTranslation("uri", t, "{0} должен быть URI"));
  EXPECT_FALSE(v.registerTranslation("uri", t, "again"));
  EXPECT_TRUE(v.registerTranslation("uri", t, "again", true));
  auto rules = v.rules();
  EXPECT_NE(std::ranges::find(rules, "required"), rules.end());
  EXPECT_NE(std::ranges::find(rules, "uri"), rules.end());
}

}  // namespace
