/*
 * Turns a request body into values stored in a record's members. FormBody::read picks a reader by
 * content type and keeps either name/value pairs, with files for multipart, or just a view of a
 * JSON body. FormBody::fillSlots then runs the filler that fits kind_, which finds a slot for a
 * name and converts the value to the slot's kind. Form and XML values share storeText, while JSON
 * values go through storeJson because they already have a type. Errors from the readers and
 * fillers pass through asClientError on their way out.
 */
#include "http/form_body.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "base/ascii.hpp"
#include "form_values.hpp"
#include "http/http_error.hpp"
#include "media_type.hpp"

namespace http::form {

namespace {

constexpr std::array<std::string_view, 7> kTrueTexts{"on", "1", "t", "T", "TRUE", "true", "True"};
constexpr std::array<std::string_view, 6> kFalseTexts{"0", "f", "F", "FALSE", "false", "False"};

std::optional<bool> toBool(std::string_view text) {
  for (auto t : kTrueTexts) {
    if (text == t) return true;
  }
  for (auto f : kFalseTexts) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// std::from_chars takes a leading "-" but not "+", so the plus is removed by hand. That would turn
// "+-5" into a valid "-5", hence the extra test. "+" alone is empty after the removal and is
// refused.
std::optional<std::int64_t> toInt64(std::string_view text) {
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // ptr stops at the first character that is not a digit, so "12a" is refused although 12 was
  // read; ec reports a number outside the 64-bit range.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The casts rely on kind matching the real type behind target, as slotOf sets it up. An
// unsupported slot has a null target and must not be dereferenced.
void setZero(const FieldRef& field) {
  switch (field.kind) {
    case FieldKind::text: static_cast<std::string*>(field.target)->clear(); break;
    case FieldKind::boolean: *static_cast<bool*>(field.target) = false; break;
    case FieldKind::int64: *static_cast<std::int64_t*>(field.target) = 0; break;
    case FieldKind::unsupported: break;
  }
}

// Stores `text` converted to the field's kind; false when it does not convert.
bool storeText(const FieldRef& field, std::string_view text) {
  // Empty text has to be handled before the conversions, since toBool and toInt64 both reject it.
  // On a failed conversion the member keeps its former value.
  if (text.empty()) {
    setZero(field);
    return true;
  }
  switch (field.kind) {
    case FieldKind::text: *static_cast<std::string*>(field.target) = text; return true;
    case FieldKind::boolean: {
      auto value = toBool(text);
      if (value) *static_cast<bool*>(field.target) = *value;
      return value.has_value();
    }
    case FieldKind::int64: {
      auto value = toInt64(text);
      if (value) *static_cast<std::int64_t*>(field.target) = *value;
      return value.has_value();
    }
    case FieldKind::unsupported: return true;
  }
  return true;
}

// A member with a form key cannot be reached by its declared name here. If several members match,
// the first in the list is taken.
const FieldRef* byFormKey(std::span<const FieldRef> fields, std::string_view name) {
  for (const auto& field : fields) {
    std::string_view key = field.formKey.empty() ? field.name : field.formKey;
    if (field.kind != FieldKind::unsupported && base::ascii::equalsNoCase(key, name)) return &field;
  }
  return nullptr;
}

// JSON and XML name members by their declared names; an exact match wins
// over one without case.
const FieldRef* byDeclaredName(std::span<const FieldRef> fields, std::string_view name) {
  const FieldRef* loose = nullptr;
  for (const auto& field : fields) {
    if (field.kind == FieldKind::unsupported) continue;
    if (field.name == name) return &field;
    // Remember just the first match without case and keep looking, because an exact match may
    // still follow: with members "Id" and "ID", the name "ID" selects the second.
    if (loose == nullptr && base::ascii::equalsNoCase(field.name, name)) loose = &field;
  }
  return loose;
}

// Go-style %q of a name: quoted, with quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, do not turn
  // negative and pass for control bytes. A tab (0x09) becomes \x09.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Needs at least one name, as front() is taken unchecked. Three failed names a, b and c give the
// text for "a" followed by " (and 2 other errors)".
base::Error conversionError(const std::vector<std::string>& failedNames) {
  std::string text = "schema: error converting value for " + quoted(failedNames.front());
  std::size_t others = failedNames.size() - 1;
  if (others == 1) text += " (and 1 other error)";
  if (others > 1) text += " (and " + std::to_string(others) + " other errors)";
  return base::Error{std::move(text)};
}

// Each name counts by its last value. Linear in the number of pairs: a body
// may hold hundreds of thousands.
base::Status fillFromForm(const FormValues& values, std::span<const FieldRef> fields) {
  // The keys are views into the strings of values, which stays unchanged during the call. For a=1,
  // b=2, a=3 the map ends as a:2, b:1, so the pair at index 0 is skipped below and a gets 3.
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) last.insert_or_assign(values[i].first, i);
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [name, value] = values[i];
    if (last.at(name) != i) continue;
    const FieldRef* field = byFormKey(fields, name);
    // Filling goes on after a failure, so the remaining good values are still stored and the error
    // can count the names that failed.
    if (field != nullptr && !storeText(*field, value)) failed.push_back(name);
  }
  if (!failed.empty()) return base::fail(conversionError(failed));
  return {};
}

base::Status fillFromXml(const FormValues& children, std::span<const FieldRef> fields) {
  std::vector<std::string> failed;
  for (const auto& [name, text] : children) {
    const FieldRef* field = byDeclaredName(fields, name);
    if (field == nullptr) continue;
    std::string_view value = text;
    if (field->kind != FieldKind::text) {
      // Numbers and bools may be surrounded by white space in indented XML. For "  42\n" first is
      // 2 and the last kept index is 3, giving "42"; text of white space alone becomes empty and
      // so sets the zero value.
      auto first = value.find_first_not_of(" \t\r\n");
      value = first == std::string_view::npos ? std::string_view{}
                                              : value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    }
    if (!storeText(*field, value)) failed.push_back(name);
  }
  if (!failed.empty()) return base::fail(base::Error{"xml: cannot read value of " + quoted(failed.front())});
  return {};
}

bool storeJson(const FieldRef& field, const boost::json::value& value) {
  if (value.is_null()) {
    setZero(field);
    return true;
  }
  switch (field.kind) {
    case FieldKind::text:
      if (!value.is_string()) return false;
      *static_cast<std::string*>(field.target) = std::string_view(value.get_string());
      return true;
    case FieldKind::boolean:
      if (!value.is_bool()) return false;
      *static_cast<bool*>(field.target) = value.get_bool();
      return true;
    case FieldKind::int64: {
      // Boost.JSON holds a whole number above the int64 maximum as uint64, so it fails this test
      // instead of being wrapped to a negative value.
      if (value.is_int64()) {
        *static_cast<std::int64_t*>(field.target) = value.get_int64();
        return true;
      }
      return false;  // fractions, strings and numbers beyond 64 bits
    }
    case FieldKind::unsupported: return true;
  }
  return true;
}

base::Status fillFromJson(std::string_view body, std::span<const FieldRef> fields) {
  boost::system::error_code ec;
  boost::json::value document = boost::json::parse(body, ec);
  if (ec) return base::fail("json: " + ec.message());
  if (!document.is_object()) return base::fail("json: the body is not an object");
  for (const auto& member : document.get_object()) {
    const FieldRef* field = byDeclaredName(fields, member.key());
    // The first value that does not fit ends the filling; members stored before it keep their new
    // values.
    if (field != nullptr && !storeJson(*field, member.value())) {
      return base::fail("json: cannot read value of " + quoted(member.key()));
    }
  }
  return {};
}

// A body that cannot be read is the client's mistake, not the server's: an
// error without a status of its own becomes a 400 with the same text.
base::Error asClientError(base::Error error) {
  if (isHttpError(error)) return error;
  return httpError(400, std::move(error.message));
}

}  // namespace

base::Result<FormBody> FormBody::read(std::string_view contentType, std::string_view body) {
  FormBody form;
  switch (bodyTypeOf(contentType)) {
    case BodyType::urlEncoded: {
      auto values = readUrlEncoded(body);
      if (!values) return base::fail(asClientError(std::move(values.error())));
      form.values_ = std::move(*values);
      return form;
    }
    case BodyType::multipart: {
      auto parts = readMultipart(contentType, body);
      if (!parts) return base::fail(asClientError(std::move(parts.error())));
      form.values_ = std::move(parts->values);
      form.files_ = std::move(parts->files);
      return form;
    }
    // The JSON text is not parsed yet, so read succeeds even for broken JSON. The syntax error
    // appears in fillFromJson, which parses the text anew on each fill.
    case BodyType::json:
      form.kind_ = Kind::json;
      form.json_ = body;
      return form;
    case BodyType::xml: {
      auto children = readXmlChildren(body);
      if (!children) return base::fail(asClientError(std::move(children.error())));
      form.kind_ = Kind::xml;
      form.values_ = std::move(*children);
      return form;
    }
    case BodyType::unsupported: break;
  }
  return base::fail(httpError(422, "Unprocessable Entity"));
}

base::Status FormBody::fillSlots(std::span<const FieldRef> fields) const {
  base::Status filled;
  switch (kind_) {
    case Kind::pairs: filled = fillFromForm(values_, fields); break;
    case Kind::xml: filled = fillFromXml(values_, fields); break;
    case Kind::json: filled = fillFromJson(json_, fields); break;
  }
  if (!filled) return base::fail(asClientError(std::move(filled.error())));
  return filled;
}

std::vector<std::string_view> FormBody::list(std::string_view name) const {
  std::vector<std::string_view> values;
  // An XML body keeps its child elements in values_ too, so the kind has to be tested, not just
  // whether values_ is empty.
  if (kind_ != Kind::pairs) return values;
  for (const auto& [field, value] : values_) {
    if (base::ascii::equalsNoCase(field, name)) values.push_back(value);
  }
  return values;
}

}  // namespace http::form
