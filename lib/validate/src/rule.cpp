/*
 * Decides whether one value satisfies one rule. Each kind of value first settles the rules special
 * to it, then compares an amount with the number in the rule's parameter: code points for text,
 * the size for containers, the value itself for integers.
 */
#include "validate/rule.hpp"

#include <charconv>
#include <limits>

#include "validate/segment.hpp"
#include "validate/uri.hpp"

namespace validate {

namespace {

// Parameters are checked to be decimal at compile time; a value too large for
// 64 bits saturates, which keeps "max=<huge>" meaning "no real limit".
std::uint64_t countParam(Rule rule) {
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(rule.param.data(), rule.param.data() + rule.param.size(), n);
  // from_chars leaves n at 0 when the number does not fit, so without this line a huge "max" would
  // reject nearly everything.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return n;
}

bool passesBounds(Rule rule, std::uint64_t amount) {
  if (rule.tag == "max") return amount <= countParam(rule);
  if (rule.tag == "min") return amount >= countParam(rule);
  if (rule.tag == "len") return amount == countParam(rule);
  return false;
}

bool isBoundRule(Rule rule) { return rule.tag == "max" || rule.tag == "min" || rule.tag == "len"; }

}  // namespace

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes look like 10xxxxxx, so "ё" (0xD1 0x91) counts once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool passesText(Rule rule, std::string_view value) {
  if (rule.tag == "required") return !value.empty();
  if (rule.tag == "uri") return isRequestTarget(value);
  if (rule.tag == "segment") return isPathSegment(value);
  return passesBounds(rule, codePointCount(value));
}

bool passesBool(Rule rule, bool value) {
  if (rule.tag == "required") return value;
  return false;
}

bool passesInteger(Rule rule, std::int64_t value) {
  if (rule.tag == "required") return value != 0;
  // Any other tag would reach the last return and be treated as "len".
  if (!isBoundRule(rule)) return false;
  std::uint64_t bound = countParam(rule);
  // Must come before the cast, which would turn -1 into the largest 64-bit number.
  if (value < 0) return rule.tag == "max";  // below every non-negative bound
  auto amount = static_cast<std::uint64_t>(value);
  if (rule.tag == "max") return amount <= bound;
  if (rule.tag == "min") return amount >= bound;
  return amount == bound;
}

bool passesCount(Rule rule, std::size_t size) {
  if (rule.tag == "required") return size != 0;
  return passesBounds(rule, size);
}

}  // namespace validate
