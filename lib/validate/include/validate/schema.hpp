#pragma once
// How a form record describes itself to the form reader and the validator.
//
// A record type T that is read from a form body or validated specialises
// validate::Schema<T> next to its definition (and describes its members with
// BOOST_DESCRIBE_STRUCT so that fields can be reached by name):
//
//   template <> struct validate::Schema<TagForm> {
//     static constexpr std::string_view name = "TagForm";
//     static constexpr std::array<validate::FieldSpec, 3> fields{{
//         {"ID", "", ""},
//         {"Tag", "tag", "required,max=255"},
//         {"URL", "url", "required,max=255"},
//     }};
//   };
//
// `field` is the member's declared name, `formKey` the name of the form field
// that fills it (empty: none, the declared name is used), `rules` the
// comma-separated rule list checked left to right (empty: never checked).

#include <string_view>

namespace validate {

struct FieldSpec {
  std::string_view field;
  std::string_view formKey;
  std::string_view rules;
};

template <class T>
struct Schema;  // specialised per record type

}  // namespace validate
