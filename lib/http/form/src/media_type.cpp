/*
 * Interprets a Content-Type header for the body readers. bodyTypeOf normalises the text (trimmed,
 * lower case, structured suffix folded) and compares it with a table of prefixes, so parameters
 * after the type do not matter. mediaTypeParam works on the header as sent and returns a view into
 * it, which keeps the case of a multipart boundary intact.
 */
#include "media_type.hpp"

#include <array>
#include <string>

#include "base/ascii.hpp"

namespace http::form {

namespace {

struct KnownType {
  std::string_view prefix;
  BodyType type;
};

constexpr std::array<KnownType, 5> kKnownTypes{{
    {"application/x-www-form-urlencoded", BodyType::urlEncoded},
    {"multipart/form-data", BodyType::multipart},
    {"application/json", BodyType::json},
    {"text/xml", BodyType::xml},
    {"application/xml", BodyType::xml},
}};

// "application/vnd.x+json; charset=utf-8" -> "application/json; charset=utf-8"
std::string withoutSuffixPrefix(std::string type) {
  auto slash = type.find('/');
  auto plus = type.find('+');
  auto params = type.find(';');
  // A plus behind the first ";" belongs to a parameter, as in "multipart/form-data; boundary=a+b",
  // and must stay. Without a ";" params is npos, the largest value, so the last test does not
  // apply.
  if (slash == std::string::npos || plus == std::string::npos || plus < slash || plus > params) return type;
  return type.substr(0, slash + 1) + type.substr(plus + 1);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

BodyType bodyTypeOf(std::string_view contentType) {
  std::string type = withoutSuffixPrefix(base::ascii::lower(trim(contentType)));
  for (const auto& known : kKnownTypes) {
    if (type.starts_with(known.prefix)) return known.type;
  }
  return BodyType::unsupported;
}

std::string_view mediaTypeParam(std::string_view contentType, std::string_view name) {
  auto semicolon = contentType.find(';');
  while (semicolon != std::string_view::npos) {
    contentType.remove_prefix(semicolon + 1);
    // The next ";" is found before the parameter is examined, so that continue moves on to the
    // following one.
    semicolon = contentType.find(';');
    auto param = trim(contentType.substr(0, semicolon));
    auto eq = param.find('=');
    if (eq == std::string_view::npos || !base::ascii::equalsNoCase(trim(param.substr(0, eq)), name)) continue;
    auto value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace http::form
