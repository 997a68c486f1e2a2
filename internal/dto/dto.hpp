#pragma once
// View records: what the templates receive. Member names are the names the
// templates use.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>

#include "dto/picture.hpp"

namespace dto {

struct ArticleDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;  // long Russian date: "1 мая 2022"
  std::string Text;         // HTML body
  std::string Image;
  std::string MetaKeywords;
  std::string MetaDescription;
  // The cover as an uploaded picture (helpers/cover.hpp), empty when the
  // cover is no uploaded picture with a row: the page then shows Image as it is.
  std::optional<PictureDTO> Cover;
};
BOOST_DESCRIBE_STRUCT(ArticleDTO, (), (ID, URL, Title, PublishTime, Text, Image, MetaKeywords, MetaDescription, Cover))

struct ArticlePreviewDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;
  std::optional<PictureDTO> Cover;  // as in ArticleDTO
};
BOOST_DESCRIBE_STRUCT(ArticlePreviewDTO, (), (ID, URL, Title, PublishTime, PreviewText, Image, Cover))

// One entry of the admin's article list.
struct ArticleListingDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;  // long Russian date
  bool IsActive = false;    // false: a draft
  std::string Problem;      // what keeps the row from being read, in Russian; "" for a sound row
};
BOOST_DESCRIBE_STRUCT(ArticleListingDTO, (), (ID, URL, Title, PublishTime, IsActive, Problem))

struct TagDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Tag;
};
BOOST_DESCRIBE_STRUCT(TagDTO, (), (ID, URL, Tag))

}  // namespace dto
