/*
 * Splits a form body at "&" and "=" into unescaped name and value pairs, kept in body order with
 * repeats, and fails at the first malformed escape.
 */
#include <optional>

#include "base/percent_decoding.hpp"
#include "form_values.hpp"

namespace http::form {

namespace {

// Escapes as forms send them: "+" for a space, a malformed "%" an error.
std::optional<std::string> unescape(std::string_view text) { return base::percentDecodedStrictly(text, true); }

base::Error badEscape(std::string_view pair) {
  return base::Error{"form: invalid URL escape in \"" + std::string(pair.substr(0, 64)) + "\""};
}

}  // namespace

base::Result<FormValues> readUrlEncoded(std::string_view body) {
  FormValues values;
  while (!body.empty()) {
    auto amp = body.find('&');
    auto pair = body.substr(0, amp);
    // Without another "&" the rest becomes empty and ends the loop; `npos + 1` would wrap to 0 and
    // read the same pair again.
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
    auto eq = pair.find('=');
    auto name = unescape(pair.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::optional<std::string>("") : unescape(pair.substr(eq + 1));
    if (!name || !value) return base::fail(badEscape(pair));
    if (name->empty()) continue;
    values.emplace_back(std::move(*name), std::move(*value));
  }
  return values;
}

}  // namespace http::form
