#include "attr.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"

namespace html::detail {
namespace {

constexpr std::string_view kUrlAttributes[] = {
    "action", "archive",  "background", "cite",   "classid", "codebase", "data",   "formaction", "href",
    "icon",   "longdesc", "manifest",   "poster", "profile", "src",      "usemap", "xmlns",
};

}  // namespace

AttrKind attrKindOf(std::string_view rawName) {
  std::string name = base::ascii::lower(rawName);
  // A namespace prefix does not change what the value means (xlink:href).
  if (auto colon = name.find(':'); colon != std::string::npos) {
    if (name.compare(0, colon, "xmlns") == 0) return AttrKind::url;
    name.erase(0, colon + 1);
  }
  if (name.starts_with("data-")) name.erase(0, 5);
  if (name.starts_with("on")) return AttrKind::script;
  if (name == "style") return AttrKind::style;
  if (name == "srcset" || name == "imagesrcset") return AttrKind::srcset;
  if (std::ranges::find(kUrlAttributes, name) != std::end(kUrlAttributes)) return AttrKind::url;
  // Unknown names that sound like addresses are treated as addresses: erring
  // on the side of filtering keeps a javascript: URL out of a custom attribute.
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos) {
    return AttrKind::url;
  }
  return AttrKind::none;
}

Element elementOf(std::string_view tagName) {
  const std::string name = base::ascii::lower(tagName);
  if (name == "script") return Element::script;
  if (name == "style") return Element::style;
  if (name == "textarea") return Element::textarea;
  if (name == "title") return Element::title;
  return Element::none;
}

std::string_view elementName(Element e) {
  switch (e) {
    case Element::script: return "script";
    case Element::style: return "style";
    case Element::textarea: return "textarea";
    case Element::title: return "title";
    case Element::none: break;
  }
  return "";
}

}  // namespace html::detail
