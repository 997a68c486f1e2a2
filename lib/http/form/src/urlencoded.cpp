#include <optional>

#include "form_values.hpp"

namespace http::form {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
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
