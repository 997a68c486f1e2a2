#include "validate/field_error.hpp"

#include <array>

#include "validate/rule.hpp"

namespace validate {

namespace {

std::string defaultMessage(const FieldError& e) {
  return "Key: '" + e.key() + "' Error:Field validation for '" + e.field + "' failed on the '" + e.tag + "' tag";
}

// "{1}" of a count rule reads "255 символов" rather than a bare number when
// the translator has the word forms.
std::string paramText(const FieldError& e, const Translator& translator) {
  auto info = findRule(e.tag);
  if (!info || info->param != RuleParam::count || !translator.hasCardinal(e.tag)) return e.param;
  auto word = translator.cardinal(e.tag, e.param);
  return word ? *word : e.param;
}

}  // namespace

std::string FieldError::message(const Translator& translator) const {
  if (!translator.has(tag)) return defaultMessage(*this);
  std::array<std::string, 2> params{field, paramText(*this, translator)};
  auto text = translator.translate(tag, params);
  return text ? *text : defaultMessage(*this);
}

}  // namespace validate
