/*
 * Checks the text that the syndication functions produce, with no database or server involved.
 * Escaping and link rewriting are tested first on their own, then whole Atom, RSS, sitemap and
 * robots documents are built from small inputs. The XML documents are searched for fragments, so
 * other parts of them may change freely, while the robots text must match exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "syndication/feed.hpp"
#include "syndication/sitemap.hpp"
#include "syndication/xml_text.hpp"

namespace {

TEST(XmlText, EscapesMarkupAndDropsCharactersXmlForbids) {
  std::string out;
  // The control characters 0x01 and 0x1F vanish, while tab and newline, which XML 1.0 allows,
  // stay.
  syndication::AppendXmlEscaped(out, "a<b>&\"c'\x01\x1f\td\ne");
  EXPECT_EQ(out, "a&lt;b&gt;&amp;&quot;c&apos;\td\ne");
}

// Only a real href or src attribute whose value starts with a single slash gets the site's
// address. "//cdn.test/x" already names a host, data-href is a different attribute, and href in
// running text is not markup.
TEST(XmlText, RootRelativeLinksBecomeAbsolute) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a href=\"/article/x\">x</a>", "<a href=\"https://b.test/article/x\">x</a>"},
      {"<img src='/img/a.svg' alt=\"\">", "<img src='https://b.test/img/a.svg' alt=\"\">"},
      {"<a href=\"//cdn.test/x\">", "<a href=\"//cdn.test/x\">"},
      {"<a href=\"https://o.test/\">", "<a href=\"https://o.test/\">"},
      {"<a data-href=\"/x\">", "<a data-href=\"/x\">"},
      {"<p>href=\"/x\" в тексте</p>", "<p>href=\"/x\" в тексте</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(syndication::AbsoluteLinks(c.in, "https://b.test"), c.out) << c.in;
}

syndication::Feed sample() {
  syndication::Feed feed;
  feed.Title = "Блог & Co";
  feed.SiteURL = "https://b.test/";
  feed.SelfURL = "https://b.test/feed.xml";
  feed.Author = "Блог";
  feed.Updated = "2024-05-07T10:00:00Z";
  feed.UpdatedRFC822 = "Tue, 07 May 2024 10:00:00 +0000";
  // The empty third field is the teaser; with it empty, the Atom entry must have no summary
  // element.
  feed.Entries.push_back({"Пятая <b>", "https://b.test/article/e5", "", "<p>пять</p>", "2024-05-07T10:00:00Z",
                          "Tue, 07 May 2024 10:00:00 +0000"});
  return feed;
}

TEST(Feeds, AtomAndRssCarryEscapedContent) {
  const std::string atom = syndication::AtomDocument(sample());
  EXPECT_NE(atom.find("<title>Блог &amp; Co</title>"), std::string::npos);
  // The HTML content travels as escaped text, so its own tags appear as &lt;p&gt; inside the
  // element.
  EXPECT_NE(atom.find("<content type=\"html\">&lt;p&gt;пять&lt;/p&gt;</content>"), std::string::npos);
  EXPECT_NE(atom.find("<updated>2024-05-07T10:00:00Z</updated>"), std::string::npos);
  EXPECT_EQ(atom.find("<summary>"), std::string::npos) << "no teaser, no summary";
  const std::string rss = syndication::RSSDocument(sample());
  EXPECT_NE(rss.find("<description>Блог &amp; Co</description>"), std::string::npos) << "title stands in";
  EXPECT_NE(rss.find("<pubDate>Tue, 07 May 2024 10:00:00 +0000</pubDate>"), std::string::npos);
  EXPECT_NE(rss.find("<title>Пятая &lt;b&gt;</title>"), std::string::npos);
}

TEST(Sitemap, LocAndOptionalLastmod) {
  const std::string doc =
      syndication::SitemapDocument({{"https://b.test/", ""}, {"https://b.test/a?x=1&y=2", "2024-01-01T00:00:00Z"}});
  // The match runs across the line break to the closing tag, proving that an empty date writes no
  // lastmod. Changing the indentation breaks it too.
  EXPECT_NE(doc.find("<loc>https://b.test/</loc>\n  </url>"), std::string::npos);
  EXPECT_NE(doc.find("<loc>https://b.test/a?x=1&amp;y=2</loc>\n    <lastmod>2024-01-01T00:00:00Z</lastmod>"),
            std::string::npos);
  EXPECT_EQ(syndication::RobotsText("https://b.test/sitemap.xml"),
            "User-agent: *\nDisallow: /admin\n\nSitemap: https://b.test/sitemap.xml\n");
}

}  // namespace
