#pragma once
// The blog's feeds as documents: Atom 1.0 and RSS 2.0 built from one record.
// Pure functions: every address in the record is already absolute.

#include <string>
#include <vector>

namespace syndication {

struct FeedEntry {
  std::string Title;
  std::string URL;              // the article page; also the entry's permanent id
  std::string Summary;          // the teaser; may be empty
  std::string ContentHTML;      // the whole article, its links absolute
  std::string Published;        // "2024-05-07T10:00:00Z"
  std::string PublishedRFC822;  // "Tue, 07 May 2024 10:00:00 +0000"
};

struct Feed {
  std::string Title;
  std::string Subtitle;
  std::string SiteURL;  // the page the feed belongs to (rel="alternate")
  std::string SelfURL;  // the feed's own address
  std::string Author;   // the site's name: Atom wants an author for every entry
  std::string Updated;  // the newest entry's time, or when the feed was built when it has none
  std::string UpdatedRFC822;
  std::vector<FeedEntry> Entries;  // newest first
};

std::string AtomDocument(const Feed& feed);
std::string RSSDocument(const Feed& feed);

}  // namespace syndication
