/*
 * Turns validation failures into a map from field key to translated, capitalised message.
 */
#include "helpers/validate.hpp"

#include "base/unicode_case.hpp"

namespace helpers {

std::map<std::string, std::string> FormatValidateErrors(const std::vector<validate::FieldError>& failures,
                                                        const validate::Translator& translator) {
  std::map<std::string, std::string> errors;
  for (const auto& failure : failures) {
    // Assignment overwrites, so the last failure of a repeated key wins.
    errors[failure.key()] = base::upperFirst(failure.message(translator));
  }
  return errors;
}

}  // namespace helpers
