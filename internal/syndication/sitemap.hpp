#pragma once
// The sitemap document (sitemaps.org protocol 0.9). Pure function.

#include <string>
#include <string_view>
#include <vector>

namespace syndication {

struct SitemapURL {
  std::string Loc;      // absolute
  std::string LastMod;  // "2024-05-07T10:00:00Z"; empty leaves lastmod out
};

std::string SitemapDocument(const std::vector<SitemapURL>& urls);

// robots.txt: the admin area closed to crawlers, and the sitemap's address.
std::string RobotsText(std::string_view sitemapURL);

}  // namespace syndication
