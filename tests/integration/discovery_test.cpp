// How readers and search engines find the blog, over real sockets: the head
// of every page, the article page's own parts, the feeds and the sitemap.
// Feeds and the sitemap are read by real parsers (Debian's python3-feedparser
// and Python's XML parser), run on the system's Python.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

constexpr const char* kBase = "https://blog.example.org";

// Three published articles (first, second, third), one draft that alone
// carries the tag "secret", and a tag nobody carries.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-01-01 10:00:00', 'Первая', 'тизер 1', '/img/articles/a01.svg',
  '<p>один <a href="/article/second">дальше</a></p><pre><code>x := 1</code></pre>', NULL, NULL, 1),
 (2, 'second', '2024-02-01 10:00:00', 'Вторая', NULL, NULL, CONCAT('<p>', REPEAT('слово ', 400), '</p>'), NULL, NULL, 1),
 (3, 'third', '2024-03-01 10:00:00', 'Третья <b>', 'тизер 3', NULL, '<p>три</p>', 'kw3', 'описание 3', 1),
 (4, 'draft', '2024-06-01 10:00:00', 'Черновик', 'тизер черновика', NULL, '<p>тайна</p>', NULL, NULL, 0);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости'), (2, 'secret', 'Секрет'), (3, 'empty', 'Пустой');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (4, 2), (1, 2);
)sql";

// Each test gets a freshly filled database and its own server. Requests go through call(), which
// sends a foreign Host and searches each body for it, and XML documents go on to check(), which
// hands them to the Python checker. TearDown then fails the test if the server has reported
// anything.
class Discovery : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    // A skip or a fatal failure inside prepareDatabase only leaves that helper, not SetUp, so it
    // has to be asked for here. Without the check a server would be started on a database that was
    // not prepared.
    if (IsSkipped() || HasFatalFailure()) return;
    // The trailing slash is deliberate: expected links are kBase plus a path with a single slash,
    // so the setting must also work when it ends in one.
    startServer(std::string("SITE_URL=") + kBase + "/\n");
  }

  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp was skipped or failed, and then no server was
    // started.
    if (server) {
      // Holds for refused addresses too: the tests here ask for the draft and for unknown pages,
      // and a 404 must leave err() empty as well.
      EXPECT_EQ(server->err(), "") << "nothing is logged while pages work";
    }
  }

  // Every request names a foreign host: no absolute link may ever echo it.
  Response call(const std::string& method, const std::string& target) {
    // A new connection for each request, so no answer depends on what an earlier one left on the
    // socket.
    HttpConnection connection(port);
    // The request is written by hand because its Host must differ from the address connected to.
    // X-Forwarded-Host is forged as well, since a server behind a proxy could take its public name
    // from there.
    connection.sendRaw(method + " " + target +
                       " HTTP/1.1\r\nHost: evil.example:666\r\nX-Forwarded-Host: evil.example\r\n\r\n");
    // An answer to HEAD may announce a Content-Length but carries no body, so the reader has to
    // know the method or it would wait for bytes that never come.
    auto r = connection.read(method == "HEAD");
    // EXPECT rather than ASSERT: a fatal assertion returns without a value and cannot be used in a
    // function that returns one. With no answer, an empty Response goes back and the caller's own
    // checks run on it.
    EXPECT_TRUE(r.has_value()) << target;
    Response out = r.value_or(Response{});
    // One search covers both forged headers, because "evil.example:666" contains "evil.example"
    // too. Only the body is searched, not the response headers.
    EXPECT_EQ(out.body.find("evil.example"), std::string::npos) << target;
    return out;
  }
  Response page(const std::string& target) { return call("GET", target); }

  // Runs the document checker over `body`; its complaints, "" when none.
  std::string check(const std::string& kind, const std::string& body, int count) {
    // The counter gives each document of a test its own file, so the feeds checked in one loop do
    // not overwrite each other or their .out files.
    const std::string path = site.root().string() + "/document-" + std::to_string(documents++) + ".xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the checker opens it.
    std::ofstream(path, std::ios::binary) << body;
    const std::string out = path + ".out";
    // The interpreter is named by its full path so that another python3 earlier in PATH, without
    // the feedparser package, is not picked. The order of the redirections matters: stdout goes to
    // the file first and stderr then follows it, so a Python traceback is returned as a complaint
    // too.
    const std::string command = "/usr/bin/python3 " +
                                checkoutFile("tests/integration/support/check_documents.py").string() + " " + kind +
                                " " + path + " " + kBase + " " + std::to_string(count) + " >" + out + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::string complaints((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A checker that dies without a word would otherwise return "", which callers read as success.
    // The reverse holds too: output with exit status 0 still counts as a complaint.
    if (status != 0 && complaints.empty()) complaints = "checker failed: " + command;
    return complaints;
  }

  // GoogleTest builds a new fixture object for each test, so the numbering starts at 0 every time.
  int documents = 0;
};

// One address with the status it must give and the fragments its body must and must not contain.
// Fragments are compared byte for byte over the whole body, so attribute order and quoting count.
struct HeadCase {
  const char* target;
  int status;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST_F(Discovery, EveryPageHasAHeadOfItsOwn) {
  // A whole tag, while the RSS fragment below starts at its type attribute. Both must carry the
  // configured address and not a relative one.
  const std::string atom = "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Мерцалинка\" href=\"" +
                           std::string(kBase) + "/feed.xml\">";
  const std::string rss =
      "type=\"application/rss+xml\" title=\"Мерцалинка (RSS)\" href=\"" + std::string(kBase) + "/rss.xml\">";
  const HeadCase cases[] = {
      {"/",
       200,
       {"<title>Мерцалинка</title>", "<link rel=\"canonical\" href=\"https://blog.example.org/\">",
        "<meta property=\"og:type\" content=\"website\">", "<meta property=\"og:title\" content=\"Мерцалинка\">",
        "<meta property=\"og:description\" content=\"список статей\">",
        "<meta property=\"og:url\" content=\"https://blog.example.org/\">",
        "<meta name=\"twitter:card\" content=\"summary\">", atom, rss},
       {"og:image", "application/ld+json", "article:published_time"}},
      {"/article/first",
       200,
       {"<title>Первая — Мерцалинка</title>",
        "<link rel=\"canonical\" href=\"https://blog.example.org/article/first\">",
        "<meta property=\"og:type\" content=\"article\">", "<meta property=\"og:title\" content=\"Первая\">",
        "<meta property=\"og:description\" content=\"тизер 1\">",
        "<meta property=\"og:image\" content=\"https://blog.example.org/img/articles/a01.svg\">",
        "<meta property=\"article:published_time\" content=\"2024-01-01T10:00:00Z\">",
        "<meta name=\"twitter:card\" content=\"summary_large_image\">",
        "<meta name=\"twitter:image\" content=\"https://blog.example.org/img/articles/a01.svg\">",
        "<script type=\"application/ld+json\">{", "\"@type\":\"BlogPosting\"", "\"headline\":\"Первая\"",
        "\"datePublished\":\"2024-01-01T10:00:00Z\"", atom},
       {}},
      {"/article/third",
       200,
       {"<title>Третья &lt;b&gt; — Мерцалинка</title>", "<meta property=\"og:description\" content=\"описание 3\">",
        "<meta name=\"description\" content=\"описание 3\">", "\"headline\":\"Третья \\u003cb\\u003e\""},
       {"og:image", "<b>"}},
      {"/tag/news",
       200,
       {"<title>Новости — Мерцалинка</title>", "<link rel=\"canonical\" href=\"https://blog.example.org/tag/news\">",
        "<meta property=\"og:description\" content=\"статьи с тегом Новости\">",
        "title=\"Новости — Мерцалинка\" href=\"https://blog.example.org/tag/news/feed.xml\">", atom},
       {"application/ld+json"}},
      {"/search",
       200,
       {"<title>Поиск — Мерцалинка</title>", "<link rel=\"canonical\" href=\"https://blog.example.org/search\">",
        "<meta property=\"og:description\" content=\"поиск по статьям\">", atom},
       {"application/ld+json"}},
      {"/search?q=%D1%82%D1%80%D0%B8+%26x",
       200,
       {"<title>Поиск: три &amp;x — Мерцалинка</title>",
        "<link rel=\"canonical\" href=\"https://blog.example.org/search?q=%D1%82%D1%80%D0%B8%20%26x\">"},
       {}},
      {"/article/draft", 404, {"<title>Страница не найдена — Мерцалинка</title>", atom}, {"rel=\"canonical\""}},
      {"/no/such/page", 404, {"<title>Страница не найдена — Мерцалинка</title>"}, {"rel=\"canonical\"", "og:url"}},
  };
  for (const HeadCase& c : cases) {
    Response r = page(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    for (const std::string& tag : c.present) EXPECT_NE(r.body.find(tag), std::string::npos) << c.target << ": " << tag;
    // An absent fragment is forbidden anywhere in the page, not only in the head, so article text
    // added to the fixture must not contain one by chance.
    for (const std::string& tag : c.absent) EXPECT_EQ(r.body.find(tag), std::string::npos) << c.target << ": " << tag;
  }
}

// "second" lies between the other two by date, so it has both neighbours and no tags; "first" has
// tags and only a newer neighbour. Together they cover each part both shown and left out.
TEST_F(Discovery, ArticlePageShowsTagsReadingTimeAndNeighbours) {
  Response second = page("/article/second");
  ASSERT_EQ(second.status, 200);
  // The stored 10:00:00 appears unshifted with a Z, so publish_time is treated as UTC.
  EXPECT_NE(second.body.find("<time datetime=\"2024-02-01T10:00:00Z\">1 февраля 2024</time>"), std::string::npos);
  // The fixture builds this text with REPEAT. "first" has only a few words and must still say 1
  // minute, not 0; the two also need different Russian forms, "минуты" and "минута".
  EXPECT_NE(second.body.find("2 минуты чтения"), std::string::npos) << "400 words";
  EXPECT_NE(second.body.find("href=\"/article/first\" rel=\"prev\""), std::string::npos);
  EXPECT_NE(second.body.find("href=\"/article/third\" rel=\"next\""), std::string::npos);
  EXPECT_EQ(second.body.find("aria-label=\"Теги статьи\""), std::string::npos) << "an article without tags";

  Response first = page("/article/first");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("1 минута чтения"), std::string::npos);
  // The fixture stores a plain <pre>. The page adds tabindex so that a wide code block can be
  // focused and scrolled from the keyboard.
  EXPECT_NE(first.body.find("<pre tabindex=\"0\"><code>"), std::string::npos);
  EXPECT_EQ(first.body.find("rel=\"prev\""), std::string::npos) << "the oldest has no previous one";
  const auto ownTags = first.body.find("aria-label=\"Теги статьи\"");
  // Must be fatal: substr below throws std::out_of_range when its start is npos.
  ASSERT_NE(ownTags, std::string::npos);
  // Cuts the page down to the article's own list, from its label to the next </ul>. Otherwise a
  // link to the same tag elsewhere on the page would satisfy the checks.
  const std::string tags = first.body.substr(ownTags, first.body.find("</ul>", ownTags) - ownTags);
  EXPECT_NE(tags.find("/tag/news"), std::string::npos);
  EXPECT_NE(tags.find("/tag/secret"), std::string::npos) << "its own tags, whoever else carries them";

  // The newest published article has no next one: the draft after it does not count.
  EXPECT_EQ(page("/article/third").body.find("rel=\"next\""), std::string::npos);
}

TEST_F(Discovery, FeedsCarryTheNewestPublishedArticlesInFull) {
  // Entry counts follow the fixture: "news" is on articles 1 and 3, so 2; "secret" is on article 1
  // and on the draft, so 1. A tag with no articles still gives a valid feed with 0 entries. The
  // row with "/TAG/" and a final slash shows that both spellings reach the same feed.
  const struct {
    const char* target;
    const char* type;
    int entries;
  } cases[] = {
      {"/feed.xml", "application/atom+xml; charset=utf-8", 3},
      {"/rss.xml", "application/rss+xml; charset=utf-8", 3},
      {"/tag/news/feed.xml", "application/atom+xml; charset=utf-8", 2},
      {"/TAG/news/feed.xml/", "application/atom+xml; charset=utf-8", 2},
      {"/tag/secret/feed.xml", "application/atom+xml; charset=utf-8", 1},
      {"/tag/empty/feed.xml", "application/atom+xml; charset=utf-8", 0},
  };
  for (const auto& c : cases) {
    Response r = page(c.target);
    ASSERT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(check("feed", r.body, c.entries), "") << c.target;
    EXPECT_EQ(r.body.find("тайна"), std::string::npos) << c.target << ": no draft";
    // A feed without entries has no article HTML to look for.
    if (c.entries > 0) {
      EXPECT_NE(r.body.find("&lt;p&gt;"), std::string::npos) << c.target << ": full HTML";
    }
  }
  Response atom = page("/feed.xml");
  EXPECT_NE(atom.body.find("<updated>2024-03-01T10:00:00Z</updated>"), std::string::npos);
  // The fixture stores href="/article/second". A feed reader shows the text away from the site,
  // where a relative link leads nowhere, so the address is put in front; the quotes are escaped
  // because the HTML is text inside XML.
  EXPECT_NE(atom.body.find("href=&quot;https://blog.example.org/article/second&quot;"), std::string::npos)
      << "links inside the content are absolute";
  // Differs from "empty" above: that tag exists and has a feed, while this one is in no row of the
  // tag table.
  EXPECT_EQ(page("/tag/nothing/feed.xml").status, 404);
}

TEST_F(Discovery, SitemapListsPublishedArticlesAndUsedTags) {
  Response r = page("/sitemap.xml");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/xml; charset=utf-8");
  // The main page, three articles, "news" and "secret" (carried by the
  // published "first" too); "empty" and the draft are left out.
  EXPECT_EQ(check("sitemap", r.body, 6), "");
  // The closing </loc> pins the end of each address, so "/article/first" cannot be matched by a
  // longer one. The second article is covered only by the count of 6.
  for (const char* loc :
       {"/</loc>", "/article/first</loc>", "/article/third</loc>", "/tag/news</loc>", "/tag/secret</loc>"}) {
    EXPECT_NE(r.body.find(std::string(kBase) + loc), std::string::npos) << loc;
  }
  EXPECT_EQ(r.body.find("/article/draft"), std::string::npos);
  EXPECT_EQ(r.body.find("/tag/empty"), std::string::npos);
  // The line break and the four spaces are part of the match, so a change in the sitemap's
  // indentation fails here. "news" is on articles from January and March, and the March date must
  // win.
  EXPECT_NE(r.body.find("<loc>https://blog.example.org/tag/news</loc>\n    <lastmod>2024-03-01T10:00:00Z"),
            std::string::npos)
      << "a tag dates from its newest published article";

  Response robots = page("/robots.txt");
  ASSERT_EQ(robots.status, 200);
  EXPECT_EQ(robots.header("Content-Type"), "text/plain; charset=utf-8");
  // The line break at the end makes sure the rule stops at /admin and is not the start of a longer
  // path.
  EXPECT_NE(robots.body.find("Disallow: /admin\n"), std::string::npos);
  EXPECT_NE(robots.body.find("Sitemap: https://blog.example.org/sitemap.xml\n"), std::string::npos);
}

// The order of the steps is the test: the first loop fills the cache, a change made behind the
// server's back must stay invisible, and an admin post must then bring it out.
TEST_F(Discovery, NewDocumentsAnswerHeadAndStayCachedUntilAnAdminChange) {
  const char* targets[] = {"/feed.xml", "/rss.xml", "/tag/news/feed.xml", "/sitemap.xml", "/robots.txt"};
  for (const char* target : targets) {
    Response get = page(target);
    Response head = call("HEAD", target);
    EXPECT_EQ(head.status, 200) << target;
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type")) << target;
    // HEAD must announce the size that GET really delivered, though it sends no body itself.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size())) << target;
    EXPECT_EQ(head.body, "") << target;
  }
  // Written straight to the database, so the server has no way to notice. The new url is what the
  // next loops look for.
  ASSERT_TRUE(db->exec("UPDATE article SET title = 'Изменено', url = 'changed' WHERE id = 3"));
  for (const char* target : targets) {
    EXPECT_EQ(page(target).body.find("changed"), std::string::npos) << target << " is served from the cache";
  }
  // Adds a tag that no article carries. The feeds and the sitemap must be renewed all the same, so
  // an admin change drops cached documents it does not itself touch.
  Request add;
  add.method = "POST";
  add.target = "/admin/tag/add";
  add.body = "tag=x&url=x";
  add.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  add.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  auto added = fetch(port, add);
  ASSERT_TRUE(added);
  // 302 is the answer to a stored tag. A form shown again would mean no change was made, and the
  // loop below would prove nothing.
  ASSERT_EQ(added->status, 302);
  // robots.txt is left out because it names no articles.
  for (const char* target : {"/feed.xml", "/rss.xml", "/tag/news/feed.xml", "/sitemap.xml"}) {
    EXPECT_NE(page(target).body.find("/article/changed"), std::string::npos) << target << " after the flush";
  }
}

}  // namespace
