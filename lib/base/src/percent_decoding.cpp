/*
 * Decodes whole texts into new strings: strictly by letting Boost.URL validate first, leniently by
 * collecting what the header's template emits.
 */
#include "base/percent_decoding.hpp"

namespace base {

std::optional<std::string> percentDecodedStrictly(std::string_view text, bool plusAsSpace) {
  const auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = plusAsSpace;
  return escaped->decode(options);
}

std::string percentDecodedLeniently(std::string_view text) {
  std::string out;
  // Decoding never lengthens text, so one reservation is enough.
  out.reserve(text.size());
  percentDecodeLeniently(text, [&out](char c) { out.push_back(c); });
  return out;
}

}  // namespace base
