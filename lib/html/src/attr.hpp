#pragma once
// What kind of content an attribute or an element holds, from its name.

#include <string_view>

#include "context.hpp"

namespace html::detail {

// `name` in any letter case.
AttrKind attrKindOf(std::string_view name);
Element elementOf(std::string_view tagName);
std::string_view elementName(Element e);

}  // namespace html::detail
