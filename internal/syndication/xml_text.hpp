#pragma once
// Text for XML documents (feeds, the sitemap). Pure functions.

#include <string>
#include <string_view>

namespace syndication {

// Appends `text` escaped for XML character data and attribute values alike.
// Characters that XML 1.0 does not allow at all (control characters other
// than tab, line feed and carriage return) are dropped: one stray byte in an
// article must not make the whole feed unreadable.
void AppendXmlEscaped(std::string& out, std::string_view text);

// `html` with every root-relative address (href="/...", src="/...") made
// absolute under `siteURL`: a feed's entry is read far from the site.
std::string AbsoluteLinks(std::string_view html, std::string_view siteURL);

}  // namespace syndication
