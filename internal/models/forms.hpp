#pragma once
// The admin form records. Their member names are the names the templates use
// and the names in validation keys ("TagForm.URL"); the schemas below give the
// form key that fills each member and the rules it is checked against.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <boost/describe/class.hpp>

#include "validate/schema.hpp"

namespace models {

struct TagForm {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;
};
BOOST_DESCRIBE_STRUCT(TagForm, (), (ID, Tag, URL))

struct ArticleForm {
  std::int64_t ID = 0;
  std::string Title;
  std::string Image;
  std::string URL;
  std::string Text;
  std::string TextFormat = "html";  // "html" or "markdown": what Text is written in
  std::string PreviewText;
  std::string MetaKeywords;
  std::string MetaDescription;
  bool IsActive = false;
  std::string PublishTime;            // year-month-day when made from an Article
  std::map<std::int64_t, bool> Tags;  // true under the ID of every carried tag
};
BOOST_DESCRIBE_STRUCT(ArticleForm, (),
                      (ID, Title, Image, URL, Text, TextFormat, PreviewText, MetaKeywords, MetaDescription, IsActive,
                       PublishTime, Tags))

}  // namespace models

template <>
struct validate::Schema<models::TagForm> {
  static constexpr std::string_view name = "TagForm";
  static constexpr std::array<validate::FieldSpec, 3> fields{{
      {"ID", "", ""},
      {"Tag", "tag", "required,max=255"},
      {"URL", "url", "required,max=255,segment"},
  }};
};

template <>
struct validate::Schema<models::ArticleForm> {
  static constexpr std::string_view name = "ArticleForm";
  // Tags has no form key and no rules: it is never read from a body.
  static constexpr std::array<validate::FieldSpec, 12> fields{{
      {"ID", "", ""},
      {"Title", "title", "required,max=255"},
      // A text-only article has no picture.
      {"Image", "image", "optional,uri,max=255"},
      {"URL", "url", "required,max=255,segment"},
      {"Text", "text", "required"},
      {"TextFormat", "text_format", ""},
      {"PreviewText", "preview_text", "max=255"},
      {"MetaKeywords", "meta_keywords", "max=255"},
      {"MetaDescription", "meta_description", "max=255"},
      // No "required": an unticked box is a draft, which must be storable.
      {"IsActive", "is_active", ""},
      {"PublishTime", "publish_time", "required"},
      {"Tags", "", ""},
  }};
};
