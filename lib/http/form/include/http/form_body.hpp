#pragma once
// Reading a request body into a form record.
//
// The record type T needs BOOST_DESCRIBE_STRUCT for its members; a
// validate::Schema<T> (validate/schema.hpp), when there is one, supplies the
// form key of each member. Members of kind std::string, bool and std::int64_t
// can be filled; members of any other kind (maps, nested records) never are.
// Members the body does not name keep their values, so a body can be read
// over a record prefilled from the database.
//
// Content-Type decides the reading, compared without case by its beginning;
// a structured-syntax suffix counts as the subtype ("application/vnd.x+json"
// is read as application/json):
//
//   application/x-www-form-urlencoded, multipart/form-data
//     Each field name selects the member whose form key equals it without
//     regard to case; a member without a form key is selected by its declared
//     name, also without case ("id" fills ID). Unknown names are ignored. When
//     a name occurs more than once its last value counts; a value with commas
//     stays one value. An empty value sets the zero value (empty text, false,
//     0). Text is taken unchanged; a bool accepts "on", "1", "t", "T", "TRUE",
//     "true", "True" and "0", "f", "F", "FALSE", "false", "False"; an integer
//     is an optional sign and decimal digits within 64 bits. Values that do
//     not convert fail the whole parse with
//       schema: error converting value for "<name>"
//     followed by " (and 1 other error)" or " (and N other errors)" when more
//     names failed. In multipart bodies only text parts count: parts with a
//     filename are ignored here (http/file_parts.hpp reads them); a body that
//     is not well-formed multipart fails.
//     A malformed "%" escape in a urlencoded body fails as well.
//
//   application/json
//     One JSON object; each member name selects the record member of that
//     declared name (exact match first, then without case); form keys do not
//     apply. Strings fill text, true/false fill bools, integral numbers fill
//     integers, null sets the zero value; any other pairing fails the parse.
//     Unknown names are ignored.
//
//   text/xml, application/xml
//     One root element of any name whose child elements are named like the
//     record's members (matched as for JSON). A child's character data
//     (entities and CDATA decoded) is its value: taken unchanged for text,
//     read for bools and integers after trimming white space, with the
//     conversions of form values (empty: zero value). Attributes, comments,
//     processing instructions and elements below the children are skipped;
//     document type declarations are refused.
//
//   anything else
//     fails with HttpError 422 "Unprocessable Entity".
//
// Every other failure (a value that does not convert, a malformed "%" escape,
// broken multipart, JSON or XML) is the client's mistake: it carries the HTTP
// status 400 and keeps the text given above.
//
// Thread safety: the functions hold no state; one record must not be filled
// from two threads at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/error.hpp"
#include "http/form_fields.hpp"
#include "http/request_context.hpp"
#include "validate/schema.hpp"

namespace http::form {

namespace detail {

template <class T>
constexpr std::string_view formKeyOf(std::string_view field) {
  if constexpr (requires { validate::Schema<T>::fields; }) {
    for (const auto& spec : validate::Schema<T>::fields) {
      if (spec.field == field) return spec.formKey;
    }
  }
  return {};
}

template <class V>
FieldRef slotOf(std::string_view name, std::string_view formKey, V& member) {
  if constexpr (std::is_same_v<V, std::string>) {
    return {name, formKey, FieldKind::text, &member};
  } else if constexpr (std::is_same_v<V, bool>) {
    return {name, formKey, FieldKind::boolean, &member};
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    return {name, formKey, FieldKind::int64, &member};
  } else {
    return {name, formKey, FieldKind::unsupported, nullptr};
  }
}

template <class T>
std::vector<FieldRef> fieldsOf(T& record) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  std::vector<FieldRef> fields;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    constexpr std::string_view kName = decltype(member)::name;
    fields.push_back(slotOf(kName, formKeyOf<T>(kName), record.*member.pointer));
  });
  return fields;
}

}  // namespace detail

// Fills `record` from `body` read as `contentType` (rules above).
template <class T>
base::Status decode(std::string_view contentType, std::string_view body, T& record) {
  auto fields = detail::fieldsOf(record);
  return decodeInto(contentType, body, fields);
}

}  // namespace http::form

namespace http {

// Fills `record` from the request's body, read by its Content-Type.
template <class T>
base::Status parseBody(const RequestContext& ctx, T& record) {
  return form::decode(ctx.header("Content-Type"), ctx.body(), record);
}

}  // namespace http
