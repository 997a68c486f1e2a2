#pragma once
// One failed field: the value a validation yields per failing field.

#include <string>

#include "validate/translator.hpp"

namespace validate {

struct FieldError {
  std::string record;  // the record type's name, "TagForm"
  std::string field;   // the member's declared name, "URL"
  std::string tag;     // the first rule that failed, "max"
  std::string param;   // its parameter, "255"; "" for rules without one

  // "TagForm.URL": the key under which pages show the field's message.
  std::string key() const { return record + "." + field; }

  // The message through `translator`: the text registered under the rule's
  // tag with "{0}" = field name and "{1}" = parameter. For rules that take a
  // count, "{1}" is the count in the word form the translator holds for the
  // tag (the number alone when it holds none). A rule without a text renders
  // "Key: '<key>' Error:Field validation for '<field>' failed on the '<tag>' tag".
  std::string message(const Translator& translator) const;

  bool operator==(const FieldError&) const = default;
};

}  // namespace validate
