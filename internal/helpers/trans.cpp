/*
 * Builds the Russian translator by walking the validator's own rules and looking each one up in a
 * fixed table of texts. A rule whose text has a limit also gets the plural forms of its counted
 * word. The translator is made first because both kinds of registration need it, and the first
 * failure ends the work.
 */
#include "helpers/trans.hpp"

#include <array>
#include <string_view>

namespace helpers {

namespace {

constexpr std::string_view kLocale = "ru";

struct RuleText {
  std::string_view tag;
  std::string_view text;
};

// "{0}" is the field's name, "{1}" the rule's limit with its word form.
constexpr std::array<RuleText, 6> kRuleTexts{{
    {"required", "{0} обязательное поле"},
    {"max", "{0} должен содержать максимум {1}"},
    {"min", "{0} должен содержать минимум {1}"},
    {"len", "{0} должен быть длиной в {1}"},
    {"uri", "{0} должен быть URI"},
    {"segment", "{0} может содержать только буквы, цифры, «-», «_» и «.» (но не «.» или «..» целиком)"},
}};

struct WordForm {
  validate::PluralCategory category;
  std::string_view text;
};

// Here "{0}" is the number, not the field's name: a limit of 21 takes One and reads "21 символ",
// while 255 takes Many and reads "255 символов".
constexpr std::array<WordForm, 4> kCharacterWords{{
    {validate::PluralCategory::One, "{0} символ"},
    {validate::PluralCategory::Few, "{0} символа"},
    {validate::PluralCategory::Many, "{0} символов"},
    {validate::PluralCategory::Other, "{0} символы"},
}};

const RuleText* textOf(std::string_view tag) {
  for (const auto& entry : kRuleTexts) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

base::Status addCharacterWords(validate::Translator& translator, std::string_view tag) {
  for (const auto& word : kCharacterWords) {
    if (auto s = translator.addCardinal(tag, word.category, word.text); !s) return s;
  }
  return {};
}

}  // namespace

base::Result<validate::Translator> GetDefaultTranslator(validate::Validator& validator) {
  auto translator = validate::Translator::make(kLocale);
  if (!translator) return base::fail(translator.error());
  for (std::string_view tag : validator.rules()) {
    const RuleText* entry = textOf(tag);
    if (entry == nullptr) continue;  // such a rule shows the validator's own text
    if (auto s = validator.registerTranslation(tag, *translator, entry->text); !s) return base::fail(s.error());
    // Only max, min and len carry a limit, so the other texts need no word forms.
    if (entry->text.find("{1}") == std::string_view::npos) continue;
    if (auto s = addCharacterWords(*translator, tag); !s) return base::fail(s.error());
  }
  return translator;
}

}  // namespace helpers
