/*
 * Turns one Feed record into an Atom or an RSS text by appending to a single string from top to
 * bottom. Both public functions write the data of the feed first and then pass its entries, in the
 * order given, to atomEntry or rssItem; nothing here sorts or limits them. Text from the record
 * goes through AppendXmlEscaped on its way out, so it must arrive raw: an & already written as
 * &amp; would come out as &amp;amp;. Indents, element names, rel and type are appended unescaped
 * and have to be valid XML as they stand.
 */
#include "syndication/feed.hpp"

#include <string_view>

#include "syndication/xml_text.hpp"

namespace syndication {
namespace {

// XML allows its declaration only at the very start of a document, so both builders begin their
// string with it.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// <name>text</name>, escaped, after `indent`.
void element(std::string& out, std::string_view indent, std::string_view name, std::string_view text) {
  out.append(indent).append("<").append(name).append(">");
  AppendXmlEscaped(out, text);
  out.append("</").append(name).append(">\n");
}

void link(std::string& out, std::string_view indent, std::string_view rel, std::string_view type,
          std::string_view href) {
  out.append(indent).append("<link rel=\"").append(rel).append("\"");
  if (!type.empty()) out.append(" type=\"").append(type).append("\"");
  out.append(" href=\"");
  AppendXmlEscaped(out, href);
  out.append("\"/>\n");
}

void atomEntry(std::string& out, const FeedEntry& entry) {
  out += "  <entry>\n";
  element(out, "    ", "title", entry.Title);
  link(out, "    ", "alternate", "text/html", entry.URL);
  element(out, "    ", "id", entry.URL);
  element(out, "    ", "published", entry.Published);
  // Atom requires an updated time in each entry; the record holds no separate one, so the
  // publication time serves for both.
  element(out, "    ", "updated", entry.Published);
  if (!entry.Summary.empty()) element(out, "    ", "summary", entry.Summary);
  // With type "html" a reader unescapes the text and then parses it as HTML, so the markup is
  // escaped like other text: <p> travels as &lt;p&gt;.
  out += "    <content type=\"html\">";
  AppendXmlEscaped(out, entry.ContentHTML);
  out += "</content>\n  </entry>\n";
}

void rssItem(std::string& out, const FeedEntry& entry) {
  out += "    <item>\n";
  element(out, "      ", "title", entry.Title);
  element(out, "      ", "link", entry.URL);
  out += "      <guid isPermaLink=\"true\">";
  AppendXmlEscaped(out, entry.URL);
  out += "</guid>\n";
  element(out, "      ", "pubDate", entry.PublishedRFC822);
  element(out, "      ", "description", entry.ContentHTML);
  out += "    </item>\n";
}

}  // namespace

std::string AtomDocument(const Feed& feed) {
  std::string out(kXmlDeclaration);
  out += "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"ru\">\n";
  element(out, "  ", "title", feed.Title);
  if (!feed.Subtitle.empty()) element(out, "  ", "subtitle", feed.Subtitle);
  link(out, "  ", "self", "application/atom+xml", feed.SelfURL);
  link(out, "  ", "alternate", "text/html", feed.SiteURL);
  element(out, "  ", "id", feed.SelfURL);
  element(out, "  ", "updated", feed.Updated);
  out += "  <author>\n";
  element(out, "    ", "name", feed.Author);
  out += "  </author>\n";
  for (const FeedEntry& entry : feed.Entries) atomEntry(out, entry);
  out += "</feed>\n";
  return out;
}

std::string RSSDocument(const Feed& feed) {
  std::string out(kXmlDeclaration);
  out += "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n  <channel>\n";
  element(out, "    ", "title", feed.Title);
  element(out, "    ", "link", feed.SiteURL);
  // RSS requires a description; a feed without a subtitle repeats its title.
  element(out, "    ", "description", feed.Subtitle.empty() ? feed.Title : feed.Subtitle);
  element(out, "    ", "language", "ru");
  element(out, "    ", "lastBuildDate", feed.UpdatedRFC822);
  // The atom prefix is bound on the rss element above; without that binding a namespace-aware
  // parser would reject this tag.
  out += "    <atom:link rel=\"self\" type=\"application/rss+xml\" href=\"";
  AppendXmlEscaped(out, feed.SelfURL);
  out += "\"/>\n";
  for (const FeedEntry& entry : feed.Entries) rssItem(out, entry);
  out += "  </channel>\n</rss>\n";
  return out;
}

}  // namespace syndication
