#pragma once
// A request body read once, by its Content-Type, into the three views a
// form handler asks for: its fields filled into a record, the values of a
// field that repeats, and the uploaded files.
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
//     filename are the files (http/file_parts.hpp); a body that is not
//     well-formed multipart fails.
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
// status 400 and keeps the text given above. A body that cannot be read at
// all (an unsupported type, a broken urlencoded, multipart or XML body) fails
// FormBody::read; a value that does not convert, and any fault of a JSON body,
// fail FormBody::fill.
//
// Lifetime: a FormBody keeps views into the body it was read from (the files'
// bytes, a JSON body) and is valid as long as that body is (for a request:
// during the handler's call).
// Thread safety: a FormBody is read-only once made; one record must not be
// filled from two threads at once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "base/error.hpp"
#include "http/file_parts.hpp"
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

// The body of one request, read once.
class FormBody {
 public:
  // Reads `body` as `contentType` (rules above).
  static base::Result<FormBody> read(std::string_view contentType, std::string_view body);

  // Fills `record` from the fields (rules above); callable any number of times.
  template <class T>
  base::Status fill(T& record) const {
    auto fields = detail::fieldsOf(record);
    return fillSlots(fields);
  }
  // The same for a record seen as its slots; on failure the slots may be
  // partly filled: every value that converted before (or beside) the failing
  // ones has been stored.
  base::Status fillSlots(std::span<const FieldRef> fields) const;

  // Every value of the form field `name` (compared without case), in the
  // order sent: for a field that repeats, such as a group of ticked boxes.
  // Only urlencoded and multipart bodies (their text parts) have any. An
  // empty list means the body does not name the field. The views are valid as
  // long as this FormBody is.
  std::vector<std::string_view> list(std::string_view name) const;

  // The file parts of a multipart body in the order they were sent; none for
  // any other body.
  const std::vector<FilePart>& files() const { return files_; }

 private:
  enum class Kind { pairs, xml, json };

  Kind kind_ = Kind::pairs;
  FormValues values_;      // the fields, or the children of an XML body's root
  std::string_view json_;  // a JSON body, read by fill
  std::vector<FilePart> files_;
};

// Reads `body` as `contentType` and fills `record` from it: FormBody::read and
// FormBody::fill in one, for a caller that wants the fields alone.
template <class T>
base::Status decode(std::string_view contentType, std::string_view body, T& record) {
  auto form = FormBody::read(contentType, body);
  if (!form) return base::fail(form.error());
  return form->fill(record);
}

}  // namespace http::form

namespace http {

// The request's body, read by its Content-Type.
inline base::Result<form::FormBody> readForm(const RequestContext& ctx) {
  return form::FormBody::read(ctx.header("Content-Type"), ctx.body());
}

// Fills `record` from the request's body, read by its Content-Type.
template <class T>
base::Status parseBody(const RequestContext& ctx, T& record) {
  return form::decode(ctx.header("Content-Type"), ctx.body(), record);
}

}  // namespace http
