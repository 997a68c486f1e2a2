#include "mapper/head.hpp"

#include "base/ascii.hpp"

namespace mapper {
namespace {

constexpr std::string_view kTitleSeparator = " — ";

bool isWebAddress(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Whether `url` starts with a scheme ("javascript:", "data:", "mailto:"):
// letters first, then letters, digits, "+", "-" or "." up to a ":" that comes
// before any "/", "?" or "#".
bool hasScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || url.find_first_of("/?#") < colon) return false;
  if (!base::ascii::isAlpha(url[0])) return false;
  for (const char c : url.substr(0, colon)) {
    if (!base::ascii::isAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Addresses in feeds, the sitemap and meta tags are printed as they are, so
// a path segment with Cyrillic letters or spaces is percent-encoded here.
bool needsEscape(unsigned char c) { return c >= 0x80 || c <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\\'; }

void appendEscapedPath(std::string& out, std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needsEscape(c)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
}

}  // namespace

std::string AbsoluteURL(const env::Settings& env, std::string_view url) {
  if (url.empty() || isWebAddress(url)) return std::string(url);
  // Any other scheme leads nowhere a reader or a crawler should be sent.
  if (hasScheme(url)) return "";
  std::string out = env.SiteURL;
  if (!url.starts_with('/')) out.push_back('/');
  appendEscapedPath(out, url);
  return out;
}

dto::HeadDTO NewPageHead(const env::Settings& env, std::string_view name, std::string_view path,
                         std::string_view description) {
  dto::HeadDTO head;
  head.SiteTitle = env.SiteTitle;
  head.SiteURL = env.SiteURL;
  head.SiteDescription = env.SiteDescription;
  head.Name = name.empty() ? head.SiteTitle : std::string(name);
  head.Title = name.empty() ? head.SiteTitle : std::string(name).append(kTitleSeparator).append(head.SiteTitle);
  head.Description = description.empty() ? head.SiteDescription : std::string(description);
  if (!path.empty()) head.Canonical = AbsoluteURL(env, path);
  head.Type = "website";
  head.Feeds.push_back({"application/atom+xml", head.SiteTitle, AbsoluteURL(env, "/feed.xml")});
  head.Feeds.push_back({"application/rss+xml", head.SiteTitle + " (RSS)", AbsoluteURL(env, "/rss.xml")});
  return head;
}

dto::FeedLinkDTO TagFeedLink(const env::Settings& env, std::string_view tagName, std::string_view tagURL) {
  std::string path = "/tag/";
  path.append(tagURL).append("/feed.xml");
  return {"application/atom+xml", std::string(tagName).append(kTitleSeparator).append(env.SiteTitle),
          AbsoluteURL(env, path)};
}

}  // namespace mapper
