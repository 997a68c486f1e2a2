#pragma once
// What the layout puts in the head of a public page (and of the error page):
// the document title, the canonical address, the link-preview tags and the
// feeds to discover. Every address here is absolute, built from the site's
// own base address, never from a request.

#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace dto {

struct FeedLinkDTO {
  std::string Type;  // "application/atom+xml" or "application/rss+xml"
  std::string Title;
  std::string URL;
};
BOOST_DESCRIBE_STRUCT(FeedLinkDTO, (), (Type, Title, URL))

struct HeadDTO {
  std::string Title;          // the whole <title>: "Статья — Мерцалинка", or the site title alone
  std::string Name;           // the page's own name for link previews (og:title)
  std::string Description;    // og:description, twitter:description
  std::string Canonical;      // empty on pages that are not addresses of their own (errors)
  std::string Image;          // empty when the page has no picture
  std::string Type;           // og:type: "website" or "article"
  std::string PublishedTime;  // article pages: "2024-05-07T10:00:00Z"
  std::string SiteTitle;
  std::string SiteURL;
  std::string SiteDescription;
  std::vector<FeedLinkDTO> Feeds;
};
BOOST_DESCRIBE_STRUCT(HeadDTO, (),
                      (Title, Name, Description, Canonical, Image, Type, PublishedTime, SiteTitle, SiteURL,
                       SiteDescription, Feeds))

}  // namespace dto
