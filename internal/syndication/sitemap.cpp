/*
 * Builds the sitemap and robots.txt as strings, independently of each other; an empty list still
 * gives a complete urlset element.
 */
#include "syndication/sitemap.hpp"

#include "syndication/xml_text.hpp"

namespace syndication {

std::string SitemapDocument(const std::vector<SitemapURL>& urls) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const SitemapURL& url : urls) {
    out += "  <url>\n    <loc>";
    AppendXmlEscaped(out, url.Loc);
    out += "</loc>\n";
    if (!url.LastMod.empty()) {
      out += "    <lastmod>";
      AppendXmlEscaped(out, url.LastMod);
      out += "</lastmod>\n";
    }
    out += "  </url>\n";
  }
  out += "</urlset>\n";
  return out;
}

std::string RobotsText(std::string_view sitemapURL) {
  std::string out = "User-agent: *\nDisallow: /admin\n\nSitemap: ";
  // Appended as it is: robots.txt is plain text, where XML escaping would spoil an address
  // containing &.
  out.append(sitemapURL).append("\n");
  return out;
}

}  // namespace syndication
