#pragma once
// Percent-decoding ("%" and two hex digits stand for a byte) through
// Boost.URL, in the two ways the server reads escapes: strictly, where a
// malformed escape makes the text unreadable (form bodies), and leniently,
// where such a "%" stands for itself (paths and route parameters, which are
// then simply not found). Pure and thread-safe.

#include <boost/url/decode_view.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/pct_string_view.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// `text` decoded, with "+" read as a space when `plusAsSpace` (as forms send
// spaces); nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecodedStrictly(std::string_view text, bool plusAsSpace);

// Calls `emit(char)` with each byte of `text` decoded, without allocating; a
// "%" not followed by two hex digits stands for itself, "+" for itself.
template <class Emit>
void percentDecodeLeniently(std::string_view text, Emit&& emit);

// The same, as a string.
std::string percentDecodedLeniently(std::string_view text);

namespace detail {

inline bool startsEscape(std::string_view text, std::size_t percent) {
  return percent + 2 < text.size() && boost::urls::grammar::hexdig_chars(text[percent + 1]) &&
         boost::urls::grammar::hexdig_chars(text[percent + 2]);
}

// `piece` holds only whole escapes.
template <class Emit>
void emitDecoded(std::string_view piece, Emit& emit) {
  const auto escaped = boost::urls::make_pct_string_view(piece);
  if (!escaped) return;
  for (const char c : boost::urls::decode_view(*escaped)) emit(c);
}

}  // namespace detail

template <class Emit>
void percentDecodeLeniently(std::string_view text, Emit&& emit) {
  std::size_t from = 0;
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (detail::startsEscape(text, at)) continue;
    detail::emitDecoded(text.substr(from, at - from), emit);
    emit('%');
    from = at + 1;
  }
  detail::emitDecoded(text.substr(from), emit);
}

}  // namespace base
