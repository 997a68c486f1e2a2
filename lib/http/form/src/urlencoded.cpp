#include <optional>

#include "base/ascii.hpp"
#include "form_values.hpp"

namespace http::form {

namespace {

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      if (i + 2 >= text.size()) return std::nullopt;
      const auto byte = base::ascii::hexByte(text[i + 1], text[i + 2]);
      if (!byte) return std::nullopt;
      out += *byte;
      i += 2;
    }
  }
  return out;
}

base::Error badEscape(std::string_view pair) {
  return base::Error{"form: invalid URL escape in \"" + std::string(pair.substr(0, 64)) + "\""};
}

}  // namespace

base::Result<FormValues> readUrlEncoded(std::string_view body) {
  FormValues values;
  while (!body.empty()) {
    auto amp = body.find('&');
    auto pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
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
