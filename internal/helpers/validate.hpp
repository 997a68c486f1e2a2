#pragma once
// The field-error map the admin form templates show under "errors".

#include <map>
#include <string>
#include <vector>

#include "validate/field_error.hpp"
#include "validate/translator.hpp"

namespace helpers {

// One entry per failure: key "TagForm.URL" (record name, ".", field name),
// value the failure's message through `translator` with its first character
// upper-cased. No failures give an empty map.
std::map<std::string, std::string> FormatValidateErrors(const std::vector<validate::FieldError>& failures,
                                                        const validate::Translator& translator);

}  // namespace helpers
