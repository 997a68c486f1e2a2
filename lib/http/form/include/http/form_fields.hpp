#pragma once
// The record-independent half of body parsing: a record seen as a list of
// named, typed slots, which FormBody::fillSlots fills, and the name/value
// pairs of a form body. form_body.hpp builds the list from a described
// record; most code wants FormBody::fill or http::parseBody from there.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Name/value pairs of a form body in the order they were sent.
using FormValues = std::vector<std::pair<std::string, std::string>>;

}  // namespace http::form
