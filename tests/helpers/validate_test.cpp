/*
 * Checks the messages an editor sees when a tag or article form is refused. errorsOf runs the
 * whole path: the validator lists the failures, the Russian translator words them, and
 * FormatValidateErrors puts them in a map from "Form.Field" to message. Comparing whole maps also
 * catches errors that were not expected. The article tests start from validArticle and spoil one
 * field, so any other entry in the map is a fault of that change.
 */
#include "helpers/validate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "helpers/trans.hpp"
#include "models/forms.hpp"
#include "validate/validator.hpp"

namespace {

using Errors = std::map<std::string, std::string>;

// Repeats a piece, not a byte, so that times counts characters even for Cyrillic letters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

template <class Form>
Errors errorsOf(const Form& form) {
  // Made anew for each call, so no test sees rules or texts changed by another.
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator);
  // ASSERT cannot be used here: it returns without a value, and this function returns a map.
  EXPECT_TRUE(translator.has_value());
  return helpers::FormatValidateErrors(validator.validate(form), *translator);
}

models::TagForm tag(std::string name, std::string url) { return models::TagForm{0, std::move(name), std::move(url)}; }

TEST(FormatValidateErrorsTest, TagFormMessages) {
  struct Case {
    models::TagForm form;
    Errors errors;
  };
  // The two limits sit side by side: 255 characters pass even at two bytes each, and 256 of one
  // byte fail.
  const std::array<Case, 5> cases{{
      {tag("", ""), {{"TagForm.Tag", "Tag обязательное поле"}, {"TagForm.URL", "URL обязательное поле"}}},
      {tag("Новости", "news"), {}},
      {tag(repeat("ж", 255), "news"), {}},  // 510 bytes, 255 characters
      {tag(repeat("a", 256), "news"), {{"TagForm.Tag", "Tag должен содержать максимум 255 символов"}}},
      {tag("x", repeat("u", 300)), {{"TagForm.URL", "URL должен содержать максимум 255 символов"}}},
  }};
  for (const auto& c : cases) EXPECT_EQ(errorsOf(c.form), c.errors) << c.form.Tag.substr(0, 10);
}

// Fills every required field, so that the form passes as it stands; the last test but one checks
// this.
models::ArticleForm validArticle() {
  models::ArticleForm form;
  form.ID = 3;
  form.Title = "Заголовок";
  form.Image = "/img/a.png";
  form.URL = "first-post";
  form.Text = "Текст";
  form.IsActive = true;
  form.PublishTime = "2022-05-01";
  return form;
}

// A URL is one segment of the page's path, checked after the other rules.
TEST(FormatValidateErrorsTest, URLsAreOnePathSegment) {
  const std::string segment = "URL может содержать только буквы, цифры, «-», «_» и «.» (но не «.» или «..» целиком)";
  struct Case {
    std::string url;
    std::string message;  // "" when it passes
  };
  // A field reports one message, that of the first rule it breaks. An empty URL is only
  // "required", and 256 slashes are only too long, though neither is a valid segment.
  const std::array<Case, 7> cases{{
      {"news", ""},
      {"ux-тест", ""},
      {"UX тест/!", segment},
      {"..", segment},
      {"a%2Fb", segment},
      {"", "URL обязательное поле"},
      {repeat("/", 256), "URL должен содержать максимум 255 символов"},
  }};
  for (const auto& c : cases) {
    // Both maps stay empty for a URL that passes, and an empty map means no errors.
    Errors tagExpected, articleExpected;
    if (!c.message.empty()) {
      tagExpected["TagForm.URL"] = c.message;
      articleExpected["ArticleForm.URL"] = c.message;
    }
    // The same URL goes through both forms, since the rule must be the same for tags and articles.
    EXPECT_EQ(errorsOf(tag("Тег", c.url)), tagExpected) << c.url;
    auto article = validArticle();
    article.URL = c.url;
    EXPECT_EQ(errorsOf(article), articleExpected) << c.url;
  }
}

TEST(FormatValidateErrorsTest, ArticleImageRule) {
  struct Case {
    std::string image;
    bool passes;
  };
  // An address must be a path from the root or have a scheme: "img/a.png" and a bare "#top" fail,
  // while a fragment after a path is fine. A space in the host, a port above 65535 and a "%"
  // without two hex digits fail as well.
  const std::array<Case, 10> cases{{
      {"/img/a.png", true},
      {"/img/a.png#top", true},
      {"javascript:alert(1)", true},
      {"https://example.com/a.png", true},
      {"", true},  // a text-only article has no picture
      {"#top", false},
      {"img/a.png", false},
      {"http://exa mple.com", false},
      {"http://host:99999999/", false},
      {"/img/%zz.png", false},
  }};
  for (const auto& c : cases) {
    auto form = validArticle();
    form.Image = c.image;
    Errors expected;
    if (!c.passes) expected["ArticleForm.Image"] = "Image должен быть URI";
    EXPECT_EQ(errorsOf(form), expected) << c.image;
  }
  auto longImage = validArticle();
  // The slash makes it 256 characters, one too many. The address is otherwise well formed, so only
  // the length is reported.
  longImage.Image = "/" + repeat("a", 255);
  EXPECT_EQ(errorsOf(longImage), (Errors{{"ArticleForm.Image", "Image должен содержать максимум 255 символов"}}));
}

TEST(FormatValidateErrorsTest, EmptyArticleReportsEveryRequiredFieldByDeclaredName) {
  models::ArticleForm form;
  // Optional fields may stay empty but still have a limit, so each gets 256 characters.
  form.PreviewText = repeat("п", 256);
  form.MetaDescription = repeat("d", 256);
  form.Tags = {{1, true}};
  const Errors expected{
      {"ArticleForm.Title", "Title обязательное поле"},
      {"ArticleForm.URL", "URL обязательное поле"},
      {"ArticleForm.Text", "Text обязательное поле"},
      {"ArticleForm.PreviewText", "PreviewText должен содержать максимум 255 символов"},
      {"ArticleForm.MetaDescription", "MetaDescription должен содержать максимум 255 символов"},
      {"ArticleForm.PublishTime", "PublishTime обязательное поле"},
  };  // IsActive false is a draft, no failure
  // Image is empty too but has no entry, as it is not required.
  EXPECT_EQ(errorsOf(form), expected);
  EXPECT_TRUE(errorsOf(validArticle()).empty());
}

TEST(FormatValidateErrorsTest, UpperCasesFirstCodePointOfEveryMessage) {
  validate::Validator validator;
  auto translator = helpers::GetDefaultTranslator(validator).value();
  // Each message opens with the field's name, here one that starts with a two-byte letter, so
  // raising a single byte would break it. The map's key keeps the name as declared.
  std::vector<validate::FieldError> failures{{"Form", "имя", "required", ""}, {"Form", "éclat", "uri", ""}};
  const Errors expected{{"Form.имя", "Имя обязательное поле"}, {"Form.éclat", "Éclat должен быть URI"}};
  EXPECT_EQ(helpers::FormatValidateErrors(failures, translator), expected);
  // No failures give an empty map, which is how callers here tell a valid form.
  EXPECT_TRUE(helpers::FormatValidateErrors({}, translator).empty());
}

}  // namespace
