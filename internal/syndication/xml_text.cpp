/*
 * Holds two independent passes over text, an XML escaper and a rewriter of root-relative links in
 * HTML. Links must be made absolute before escaping, which turns the quotes AbsoluteLinks searches
 * for into entities.
 */
#include "syndication/xml_text.hpp"

#include <array>

namespace syndication {

void AppendXmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      default: break;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would be dropped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    out.push_back(c);
  }
}

std::string AbsoluteLinks(std::string_view html, std::string_view siteURL) {
  static constexpr std::array<std::string_view, 4> kAttributes{"href=\"/", "src=\"/", "href='/", "src='/"};
  std::string out;
  out.reserve(html.size() + 256);
  std::size_t i = 0;
  while (i < html.size()) {
    bool replaced = false;
    for (std::string_view attribute : kAttributes) {
      // "//host/path" is already absolute but for its scheme: left alone.
      if (html.compare(i, attribute.size(), attribute) != 0) continue;
      if (i + attribute.size() < html.size() && html[i + attribute.size()] == '/') continue;
      // Only a whole attribute name: "data-href" is not "href".
      if (i > 0 && html[i - 1] != ' ' && html[i - 1] != '\n' && html[i - 1] != '\t') continue;
      // The slash that ends the pattern is cut off and put back after siteURL: with siteURL "S",
      // href="/a" becomes href="S/a". A siteURL ending in a slash would double it.
      out.append(attribute.substr(0, attribute.size() - 1)).append(siteURL).push_back('/');
      i += attribute.size();
      replaced = true;
      break;
    }
    if (!replaced) out.push_back(html[i++]);
  }
  return out;
}

}  // namespace syndication
