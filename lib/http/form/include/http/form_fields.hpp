#pragma once
// The record-independent half of body parsing: a record seen as a list of
// named, typed slots, and the decoder that fills those slots from a body.
// form_body.hpp builds the list from a described record; most code wants
// http::parseBody or http::form::decode from there instead.

#include <span>
#include <string_view>

#include "base/error.hpp"

namespace http::form {

enum class FieldKind {
  Text,         // std::string
  Bool,         // bool
  Int64,        // std::int64_t
  Unsupported,  // anything else (maps, nested records): never filled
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

}  // namespace http::form
