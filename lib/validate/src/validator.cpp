/*
 * Lists the rule tags that can carry a message and registers texts for them, refusing a tag that
 * findRule does not find before the translator is touched.
 */
#include "validate/validator.hpp"

namespace validate {

std::vector<std::string_view> Validator::rules() const {
  std::vector<std::string_view> tags;
  for (const auto& info : kKnownRules) {
    if (info.tag != kOptionalRule) tags.push_back(info.tag);
  }
  return tags;
}

base::Status Validator::registerTranslation(std::string_view tag, Translator& translator, std::string_view text,
                                            bool override) const {
  if (!findRule(tag)) return base::fail("validate: unknown rule \"" + std::string(tag) + "\"");
  return translator.add(tag, text, override);
}

}  // namespace validate
