#pragma once
// The files of an exported blog, as text: one per article with its front
// matter, and the site's configuration with a small set of page layouts, laid
// out so that a static site generator of the common kind (content/,
// static/, layouts/, config.toml) builds the blog from it.
//
// Articles keep their addresses: an article is /article/<address>/ there as
// here. A Markdown article is written as Markdown; an HTML article as an
// .html content file, so that its HTML is shown exactly as stored instead of
// being read again as Markdown. Uploaded files go under static/media/, which
// is served at /media/, so the articles' references to them stay as they are.
//
// Pure: no I/O, safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "models/article.hpp"
#include "models/tag.hpp"

namespace exporting {

struct SiteInfo {
  std::string url;  // SITE_URL, no trailing "/"
  std::string title;
  std::string description;
};

struct SiteFile {
  std::string path;  // relative to the archive's root
  std::string text;
};

// content/posts/<address>.md (or .html) for `article` carrying `tags`. Fails
// when the stored publication time is not a date.
base::Result<SiteFile> ArticleFile(const models::Article& article, const std::vector<models::Tag>& tags);

// config.toml and the layouts.
std::vector<SiteFile> SiteSkeleton(const SiteInfo& site);

// static/media/<name> for an uploaded file called `name`.
std::string MediaPath(std::string_view name);

// `text` as a double-quoted YAML scalar: every byte that could end or bend it
// escaped.
std::string YamlQuoted(std::string_view text);

}  // namespace exporting
