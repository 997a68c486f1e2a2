#pragma once
// The record-independent half of body parsing: a record seen as a list of
// named, typed slots, and the decoder that fills those slots from a body.
// form_body.hpp builds the list from a described record; most code wants
// http::parseBody or http::form::decode from there instead.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace http::form {

enum class FieldKind {
  text,         // std::string
  boolean,      // bool
  int64,        // std::int64_t
  unsupported,  // anything else (maps, nested records): never filled
};

struct FieldRef {
  std::string_view name;     // the member's declared name
  std::string_view formKey;  // the form field that fills it; "" = the declared name
  FieldKind kind;
  void* target;  // the member itself; nullptr for Unsupported
};

// Fills `fields` from `body` according to `contentType`; see form_body.hpp
// for the accepted types and the rules. On failure the fields may be partly
// filled: every value that converted before (or beside) the failing ones has
// been stored.
base::Status decodeInto(std::string_view contentType, std::string_view body, std::span<const FieldRef> fields);

// Every value of the form field `name` (compared without case), in the order
// sent: for a field that repeats, such as a group of ticked boxes. Read from
// urlencoded and multipart bodies (text parts); any other body has none. An
// empty list means the body does not name the field; a body that cannot be
// read fails as decodeInto does.
base::Result<std::vector<std::string>> valuesOf(std::string_view contentType, std::string_view body,
                                                std::string_view name);

}  // namespace http::form
