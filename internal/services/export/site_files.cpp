/*
 * Builds the text files of a static site from stored articles and site details. An article becomes
 * YAML front matter followed by its body, and the skeleton supplies a TOML configuration and three
 * page layouts. The two halves depend on each other: the layouts read the tags and cover keys the
 * front matter writes, and the permalink pattern uses its slug. Free text from the owner goes
 * through one quoting function in both formats.
 */
#include "services/export/site_files.hpp"

#include <cstdio>

#include "helpers/article_body.hpp"
#include "helpers/datetime.hpp"

namespace exporting {
namespace {

// A page skeleton that shows every article, every list and every tag: plain,
// readable markup for the owner to restyle.
constexpr std::string_view kBaseLayout = R"(<!doctype html>
<html lang="{{ .Site.LanguageCode }}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{ if not .IsHome }}{{ .Title }} · {{ end }}{{ .Site.Title }}</title>
</head>
<body>
<header><a href="{{ "/" | relURL }}">{{ .Site.Title }}</a></header>
<main>{{ block "main" . }}{{ end }}</main>
</body>
</html>
)";

// Fills the "main" block of the base layout. The dates inside Format are Go's reference time,
// which describes a pattern, so changing their digits changes the output format.
constexpr std::string_view kSingleLayout = R"({{ define "main" }}
<article>
<h1>{{ .Title }}</h1>
<p><time datetime="{{ .Date.Format "2006-01-02T15:04:05Z07:00" }}">{{ .Date.Format "2006-01-02" }}</time></p>
{{ with .Params.cover }}<img src="{{ . }}" alt="">{{ end }}
{{ .Content }}
{{ with .Params.tags }}<ul>{{ range . }}<li><a href="{{ "tags/" | relURL }}{{ . | urlize }}/">{{ . }}</a></li>{{ end }}</ul>{{ end }}
</article>
{{ end }}
)";

constexpr std::string_view kListLayout = R"({{ define "main" }}
<h1>{{ .Title }}</h1>
<ul>
{{ range .Pages }}<li><a href="{{ .RelPermalink }}">{{ .Title }}</a> <time>{{ .Date.Format "2006-01-02" }}</time></li>
{{ end }}
</ul>
{{ end }}
)";

// The comma-separated keywords of the form as a list.
std::vector<std::string> keywordList(std::string_view keywords) {
  std::vector<std::string> out;
  // Blank entries are dropped: "a, ,b," gives "a" and "b". The last word has no comma after it, so
  // find returns npos, substr takes the rest and the loop breaks.
  while (!keywords.empty()) {
    const auto comma = keywords.find(',');
    std::string_view word = keywords.substr(0, comma);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    if (!word.empty()) out.emplace_back(word);
    if (comma == std::string_view::npos) break;
    keywords.remove_prefix(comma + 1);
  }
  return out;
}

void appendList(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  // With no items the key is left out, since a bare "tags:" would be a YAML null rather than an
  // empty list.
  if (items.empty()) return;
  out += std::string(key) + ":\n";
  for (const auto& item : items) out += "  - " + YamlQuoted(item) + "\n";
}

}  // namespace

std::string YamlQuoted(std::string_view text) {
  std::string out = "\"";
  // The bytes must be unsigned: where char is signed, the bytes of UTF-8 letters would be
  // negative, pass the test for control characters below and be escaped one by one.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string MediaPath(std::string_view name) { return "static/media/" + std::string(name); }

base::Result<SiteFile> ArticleFile(const models::Article& article, const std::vector<models::Tag>& tags) {
  auto published = helpers::ParseDateTime(article.PublishTime);
  if (!published) return base::fail("article " + std::to_string(article.ID) + ": " + published.error().message);
  const std::string date = helpers::FormatDateISO(*published);
  // The Markdown source is used only when the format says Markdown and a source is stored;
  // otherwise the stored HTML is written. The same flag picks the body and the extension below, so
  // the two cannot disagree.
  const bool markdown = helpers::IsMarkdown(article.TextFormat) && article.TextSource.Valid;

  std::string text = "---\n";
  text += "title: " + YamlQuoted(article.Title) + "\n";
  // The permalink pattern in the configuration builds the address from this key: "my-post" is
  // served at /article/my-post/.
  text += "slug: " + YamlQuoted(article.URL) + "\n";
  text += "date: " + date + "\n";
  text += "lastmod: " + date + "\n";
  text += std::string("draft: ") + (article.IsActive ? "false" : "true") + "\n";
  std::vector<std::string> tagNames;
  for (const auto& tag : tags) tagNames.push_back(tag.Tag);
  appendList(text, "tags", tagNames);
  if (article.PreviewText.Valid && !article.PreviewText.String.empty()) {
    text += "summary: " + YamlQuoted(article.PreviewText.String) + "\n";
  }
  if (article.MetaDescription.Valid && !article.MetaDescription.String.empty()) {
    text += "description: " + YamlQuoted(article.MetaDescription.String) + "\n";
  }
  if (article.MetaKeywords.Valid) appendList(text, "keywords", keywordList(article.MetaKeywords.String));
  if (article.Image.Valid && !article.Image.String.empty()) text += "cover: " + YamlQuoted(article.Image.String) + "\n";
  text += "---\n";
  text += markdown ? article.TextSource.String : article.Text;
  // An empty body adds nothing here, because the text then already ends with the newline of the
  // closing "---".
  if (!text.ends_with('\n')) text += '\n';
  return SiteFile{"content/posts/" + article.URL + (markdown ? ".md" : ".html"), std::move(text)};
}

std::vector<SiteFile> SiteSkeleton(const SiteInfo& site) {
  // TOML's basic strings take the same escapes as YAML's double-quoted ones.
  std::string config;
  // These top-level keys must come before the first [table] header, because TOML assigns each key
  // to the table opened last; after [params] they would no longer be site settings. The slash is
  // added because the URL is held without one.
  config += "baseURL = " + YamlQuoted(site.url + "/") + "\n";
  config += "title = " + YamlQuoted(site.title) + "\n";
  config += "languageCode = \"ru\"\n";
  config += "defaultContentLanguage = \"ru\"\n\n";
  config += "[params]\n  description = " + YamlQuoted(site.description) + "\n\n";
  config += "# Articles keep the addresses they had.\n[permalinks]\n  posts = \"/article/:slug/\"\n\n";
  config += "[taxonomies]\n  tag = \"tags\"\n\n";
  config += "# Articles written in HTML and the HTML inside Markdown are the owner's own.\n";
  // Without this setting the Markdown renderer leaves raw HTML out of the page, and articles that
  // mix the two would lose parts of their content.
  config += "[markup.goldmark.renderer]\n  unsafe = true\n";
  return {
      {"config.toml", std::move(config)},
      {"layouts/_default/baseof.html", std::string(kBaseLayout)},
      {"layouts/_default/single.html", std::string(kSingleLayout)},
      {"layouts/_default/list.html", std::string(kListLayout)},
  };
}

}  // namespace exporting
