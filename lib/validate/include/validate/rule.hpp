#pragma once
// The rules a field's rule list may name, and the checks behind them.
//
// A rule list is the comma-separated text of a FieldSpec ("required,max=255").
// Each entry is a tag, optionally followed by "=" and a parameter. Known tags:
//
//   required  the value differs from its zero value (non-empty text or
//             container, true, non-zero number)
//   max=N     text: at most N code points; number: at most N; container: at
//             most N entries
//   min=N     the same bounds from below
//   len=N     exactly N (code points, value or entries)
//   uri       a request target, see uri.hpp
//   segment   one segment of a page's path, see segment.hpp
//   optional  an empty (zero) value passes the rules after it unchecked;
//             written first ("optional,uri"), it never fails itself
//
// Rule lists are checked when the record type is validated for the first time
// in the code (a static_assert in Validator), so a misspelt tag or a missing
// parameter is a compile error, never a silently passing field.
//
// All functions here are pure and thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace validate {

struct Rule {
  std::string_view tag;
  std::string_view param;  // "" when the rule takes none
};

enum class RuleParam { none, count };

struct RuleInfo {
  std::string_view tag;
  RuleParam param;
};

inline constexpr std::string_view kOptionalRule = "optional";

inline constexpr std::array<RuleInfo, 7> kKnownRules{{
    {"required", RuleParam::none},
    {"max", RuleParam::count},
    {"min", RuleParam::count},
    {"len", RuleParam::count},
    {"uri", RuleParam::none},
    {"segment", RuleParam::none},
    {kOptionalRule, RuleParam::none},
}};

// By value, not by pointer: pointer comparisons in constant expressions trip
// up sanitizer builds.
constexpr std::optional<RuleInfo> findRule(std::string_view tag) {
  for (const auto& info : kKnownRules) {
    if (info.tag == tag) return info;
  }
  return std::nullopt;
}

// Splits one entry "tag=param" of a rule list.
constexpr Rule splitRule(std::string_view entry) {
  auto eq = entry.find('=');
  if (eq == std::string_view::npos) return {entry, {}};
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

// Calls fn(Rule) for every entry of `rules`, left to right, until fn returns
// false. Returns false when fn stopped the walk.
template <class Fn>
constexpr bool forEachRule(std::string_view rules, Fn&& fn) {
  while (!rules.empty()) {
    auto comma = rules.find(',');
    auto entry = rules.substr(0, comma);
    if (!fn(splitRule(entry))) return false;
    if (comma == std::string_view::npos) break;
    rules.remove_prefix(comma + 1);
  }
  return true;
}

constexpr bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A rule list every entry of which is a known tag with the parameter it needs.
constexpr bool isWellFormedRuleList(std::string_view rules) {
  return forEachRule(rules, [](Rule rule) {
    auto info = findRule(rule.tag);
    if (!info) return false;
    if (info->param == RuleParam::count) return isDecimal(rule.param);
    return rule.param.empty();
  });
}

// Number of Unicode code points in UTF-8 text (continuation bytes are not
// counted; invalid bytes count as one each).
std::size_t codePointCount(std::string_view text);

// Checks of one rule against a value of each supported kind. The rule must be
// well formed (see isWellFormedRuleList). A rule that does not apply to a kind
// ("uri" on a number) fails.
bool passesText(Rule rule, std::string_view value);
bool passesBool(Rule rule, bool value);
bool passesInteger(Rule rule, std::int64_t value);
bool passesCount(Rule rule, std::size_t size);  // containers: their size

}  // namespace validate
