#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "models/nullable_string.hpp"

namespace models {

// One full row of the table `article`.
struct Article {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;  // exactly as the database delivers it: "2022-05-01 10:30:00"
  std::string Text;         // the HTML the pages show
  // What the owner writes in: "html" (Text as written) or "markdown"
  // (TextSource as written, Text converted from it when saved).
  std::string TextFormat = "html";
  NullableString TextSource;  // NULL for an article written in HTML
  NullableString PreviewText;
  bool IsActive = false;
  NullableString Image;
  NullableString MetaKeywords;
  NullableString MetaDescription;  // column meta_desc
};

// One row of an article list.
struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  NullableString PreviewText;
  NullableString Image;
};

// One page of search results.
struct SearchResult {
  std::vector<ArticlePreview> Articles;
  std::int64_t Total = 0;  // every match, also those beyond the page
};

// One row of the admin's article list: every article, drafts included.
struct ArticleListing {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  bool IsActive = false;
  // Russian: which column holds what this server cannot read (a NULL, an
  // is_active other than 0 and 1); "" when every column read. The columns
  // that did read keep their values, the others are empty.
  std::string Problem;
};

}  // namespace models
