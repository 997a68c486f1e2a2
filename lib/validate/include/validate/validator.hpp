#pragma once
// Checks a record against the rules its Schema writes on its fields.
//
// Usage:
//   validate::Validator validator;
//   std::vector<validate::FieldError> failures = validator.validate(form);
//   for (const auto& f : failures) show(f.key(), f.message(translator));
//
// A record type T needs BOOST_DESCRIBE_STRUCT for its members and a
// validate::Schema<T> (schema.hpp). Members are visited in declared order;
// members without an entry in the schema, or with empty rules, are never
// checked. Each field's rules run left to right and the first one that fails
// is the field's one failure. Supported member kinds: std::string, bool,
// integers, and containers with size() (whose size is checked).
//
// Schema mistakes (an unknown rule, "max" without a number, an entry naming
// no member) are compile errors.
//
// A Validator holds no state of its own: it is cheap to make, and validate()
// may run on any number of threads at once.

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/error.hpp"
#include "validate/field_error.hpp"
#include "validate/rule.hpp"
#include "validate/schema.hpp"
#include "validate/translator.hpp"

namespace validate {

namespace detail {

template <class T>
constexpr bool schemaIsWellFormed() {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  for (const FieldSpec& spec : Schema<T>::fields) {
    if (!isWellFormedRuleList(spec.rules)) return false;
    bool named = false;
    boost::mp11::mp_for_each<Members>([&](auto member) { named = named || spec.field == member.name; });
    if (!named) return false;
  }
  return true;
}

template <class T>
constexpr std::string_view rulesOf(std::string_view field) {
  for (const FieldSpec& spec : Schema<T>::fields) {
    if (spec.field == field) return spec.rules;
  }
  return {};
}

template <class V>
bool passes(Rule rule, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    return passesText(rule, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return passesBool(rule, value);
  } else if constexpr (std::is_integral_v<V>) {
    return passesInteger(rule, static_cast<std::int64_t>(value));
  } else {
    static_assert(
        requires { value.size(); }, "member kind has no rules");
    return passesCount(rule, value.size());
  }
}

}  // namespace detail

class Validator {
 public:
  // Tags of every rule a field can fail, in a fixed order ("optional",
  // which never fails, has no message and is not among them).
  std::vector<std::string_view> rules() const;

  // Registers `text` as the message of rule `tag` in `translator`. Fails for
  // a tag this validator does not know and for a tag the translator has a
  // text for already (unless `override`). The plural word forms of a count
  // rule's "{1}" go in with translator.addCardinal(tag, ...).
  base::Status registerTranslation(std::string_view tag, Translator& translator, std::string_view text,
                                   bool override = false) const;

  // The failures of `record`, in field order; empty when every rule passes.
  template <class T>
  std::vector<FieldError> validate(const T& record) const {
    static_assert(detail::schemaIsWellFormed<T>(), "Schema<T> names an unknown member or rule");
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    std::vector<FieldError> failures;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      constexpr std::string_view kRules = detail::rulesOf<T>(decltype(member)::name);
      if constexpr (!kRules.empty()) {
        const auto& value = record.*member.pointer;
        forEachRule(kRules, [&](Rule rule) {
          // An empty optional value ends the walk without a failure.
          if (rule.tag == kOptionalRule) return detail::passes(Rule{"required", {}}, value);
          if (detail::passes(rule, value)) return true;
          failures.push_back(
              {std::string(Schema<T>::name), std::string(member.name), std::string(rule.tag), std::string(rule.param)});
          return false;
        });
      }
    });
    return failures;
  }
};

}  // namespace validate
