// The public blog over real sockets: the built server, a database of its own.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// Five published articles (newest first: e5 .. e1), one unpublished, four tags.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'e1', '2024-01-01 10:00:00', 'Первая', 'тизер 1', '/img/articles/a01.svg', '<p>один</p>', NULL, NULL, 1),
 (2, 'e2', '2024-02-01 10:00:00', 'Вторая', NULL, NULL, '<p>два</p>', 'k2', 'd2', 1),
 (3, 'e3', '2024-03-01 10:00:00', 'Третья', 'тизер 3', NULL, '<p>три</p>', NULL, NULL, 1),
 (4, 'e4', '2024-04-01 10:00:00', 'Четвёртая', 'тизер 4', NULL, '<p>четыре</p>', NULL, NULL, 1),
 (5, 'e5', '2024-05-07 10:00:00', 'Пятая <b>жирно</b>', 'тизер 5', NULL, '<p>пять <em>курсив</em></p>', 'kw5', 'desc5', 1),
 (6, 'hidden', '2024-06-01 10:00:00', 'Черновик', NULL, NULL, '<p>нет</p>', NULL, NULL, 0);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости'), (2, 'empty', 'Пустой'), (3, 'draft', 'Черновое'),
 (4, 'signs', 'C & <C++>');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (5, 1), (6, 3);
)sql";

// Starts a server on the fixture rows for each test and, at the end, compares all it has logged
// with expectedLog. A test that makes the server log something must therefore either store that
// text in expectedLog or check it and drop the server itself.
class PublicSite : public BlogTest {
 protected:
  // When the database step was skipped or failed, server stays null. TearDown still runs after
  // that, which is why it tests the pointer first.
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
  }

  void TearDown() override {
    if (server) {
      EXPECT_EQ(server->err(), expectedLog) << "nothing is logged while pages work";
    }
  }

  // The failure lines a case caused on purpose, and checked.
  std::string expectedLog;
};

TEST_F(PublicSite, MainPageListsPublishedArticlesNewestFirst) {
  Response r = page("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  // Order is checked by position: the first link to e5, dated in May, must stand before the first
  // link to e1, dated in January.
  const auto e5 = r.body.find("/article/e5");
  const auto e1 = r.body.find("/article/e1");
  ASSERT_NE(e5, std::string::npos);
  ASSERT_NE(e1, std::string::npos);
  EXPECT_LT(e5, e1);
  EXPECT_EQ(r.body.find("/article/hidden"), std::string::npos);
  EXPECT_NE(r.body.find("7 мая 2024"), std::string::npos);
  EXPECT_NE(r.body.find("<title>Мерцалинка</title>"), std::string::npos);
  // Titles are data, never markup.
  EXPECT_NE(r.body.find("Пятая &lt;b&gt;жирно&lt;/b&gt;"), std::string::npos);
  EXPECT_FALSE(r.has("Access-Control-Allow-Origin"));
}

// Asks for each address three times: twice plainly, to compare a repeated answer with the first,
// and once with gzip. The unknown address is in the list because the error page has to follow the
// same rules.
TEST_F(PublicSite, KeptAndCompressedPagesAreTheBytesOfTheFirstRender) {
  for (const char* target : {"/", "/article/e5", "/tag/news", "/no/such/page"}) {
    const Response first = page(target);
    const Response kept = page(target);
    EXPECT_EQ(kept.status, first.status) << target;
    EXPECT_EQ(kept.body, first.body) << target;
    EXPECT_FALSE(first.has("Content-Encoding")) << target << ": nothing asked, nothing coded";
    // Vary is needed on the plain answer too; without it a shared cache could hand one client's
    // coding to another that did not ask for it.
    EXPECT_NE(first.header("Vary").find("Accept-Encoding"), std::string::npos) << target;

    Request request;
    request.target = target;
    request.headers["Accept-Encoding"] = "gzip";
    const auto gzip = fetch(port, request);
    ASSERT_TRUE(gzip) << target;
    EXPECT_EQ(gzip->status, first.status) << target;
    EXPECT_EQ(gzip->header("Content-Encoding"), "gzip") << target;
    // Unpacked, the body must match the plain one byte for byte; the next check asks that the
    // packed form take less than half the size.
    EXPECT_EQ(gunzip(gzip->body), first.body) << target;
    EXPECT_LT(gzip->body.size(), first.body.size() / 2) << target;
  }
}

// The order matters here. The three pages are requested first so that they are kept, then the rows
// change behind the server's back, and at last the tables are dropped. An answer that still comes
// with status 200 cannot have read an article.
TEST_F(PublicSite, CachedPagesReadNothingAndHideDatabaseChangesUntilFlushed) {
  ASSERT_EQ(page("/").status, 200);
  ASSERT_EQ(page("/article/e5").status, 200);
  ASSERT_EQ(page("/tag/news").status, 200);
  ASSERT_TRUE(db->exec("UPDATE article SET title = 'Изменено' WHERE id = 5"));
  // The UPDATE went straight to the database and not through the server, so the main page goes on
  // showing the old title.
  EXPECT_EQ(page("/").body.find("Изменено"), std::string::npos);
  // With the tables gone, only pages that read nothing can still be answered.
  ASSERT_TRUE(db->exec("DROP TABLE article_tag, tag, article"));
  for (const char* target : {"/", "/article/e5", "/tag/news"}) {
    Response r = page(target);
    EXPECT_EQ(r.status, 200) << target;
    // Article 5 is on all three pages: in the main list, on its own page and under the news tag.
    EXPECT_NE(r.body.find("Пятая"), std::string::npos) << target;
  }
  // Article e4 has not been requested in this test, so its page has to be read from the missing
  // tables. The query string is there to show that it stays out of the log: the pattern below
  // wants a colon right after /article/e4.
  const Response failed = page("/article/e4?q=private");
  EXPECT_EQ(failed.status, 500) << "an uncached page still goes to the database";

  // The failure is logged once, mail or no mail, naming the request its page shows.
  expectedLog = server->err();
  std::smatch line;
  // regex_match must cover the whole log, and the pattern holds a single line, so a second logged
  // line would fail here. Error 1146 is MySQL's code for a table that does not exist. The one
  // group captures the request number, twelve hex digits, for the comparison with the page.
  ASSERT_TRUE(std::regex_match(expectedLog, line,
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} failed 500 request ([0-9a-f]{12}) )"
                                          R"(GET /article/e4: Error 1146 [^\n]*article' doesn't exist\n)")))
      << expectedLog;
  EXPECT_NE(failed.body.find("Номер запроса: <code>" + line[1].str() + "</code>"), std::string::npos) << failed.body;
  // This request comes after expectedLog was stored, so TearDown also proves that it logged
  // nothing.
  EXPECT_EQ(page("/no/such/page").body.find("Номер запроса"), std::string::npos) << "a miss is not a failure";
}

TEST_F(PublicSite, RoutingRules) {
  // One row for each rule. The first word of the path matches in any letter case, while the
  // address after it must match exactly: /TAG/news answers and /tag/NEWS does not. Slashes at the
  // end are ignored, even two of them, but a further segment gives 404. An empty mustContain
  // leaves only the status to check.
  struct Case {
    std::string target;
    int status;
    std::string mustContain;
  } cases[] = {
      {"/TAG/news", 200, "Тег<br>Новости"},
      {"/tag/news/", 200, "/article/e5"},
      {"/tag/news//", 200, "/article/e1"},
      {"/tag/news?x=1", 200, "/article/e5"},
      {"/Article/e5", 200, "пять <em>курсив</em>"},
      {"/tag/", 404, ""},
      {"/tag/news/more", 404, ""},
      {"/tag/empty", 200, "Тег<br>Пустой"},
      // A name joins the title's markup as text.
      {"/tag/signs", 200, "Тег<br>C &amp; &lt;C++&gt;</h1>"},
      {"/article/e5", 200, "Статья<br>Пятая &lt;b&gt;жирно&lt;/b&gt;</h1>"},
      {"/tag/draft", 200, ""},  // a tag only unpublished articles carry is an empty page, not a 404
      {"/tag/missing", 404, ""},
      {"/tag/NEWS", 404, ""},  // url values are compared case-sensitively
      {"/article/missing", 404, ""},
      {"/article/hidden", 404, ""},
  };
  for (const Case& c : cases) {
    Response r = page(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (!c.mustContain.empty()) {
      EXPECT_NE(r.body.find(c.mustContain), std::string::npos) << c.target;
    }
    // A bad path, an unknown address and an unpublished article must all end in the same page, so
    // a reader cannot tell a draft from an article that does not exist.
    if (c.status == 404) {
      EXPECT_NE(r.body.find("Страница не найдена"), std::string::npos) << c.target;
    }
  }
}

TEST_F(PublicSite, HeadSendsTheHeadersOfGetAndNoBody) {
  Response full = page("/article/e5");
  Request head;
  head.method = "HEAD";
  head.target = "/article/e5";
  auto r = fetch(port, head);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Content-Length counts bytes, as std::string::size does, so the Cyrillic text needs no
  // conversion. Neither request asks for gzip, so both speak of the plain body.
  EXPECT_EQ(r->header("Content-Length"), std::to_string(full.body.size()));
  EXPECT_EQ(r->body, "");
}

TEST_F(PublicSite, OtherMethodsOnPagesAreNotAllowed) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    Request req;
    req.method = method;
    req.target = "/article/e5";
    auto r = fetch(port, req);
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, 405) << method;
    // A 405 answer has to name the methods that the address does accept.
    EXPECT_EQ(r->header("Allow"), "GET, HEAD") << method;
    EXPECT_NE(r->body.find("Внутренняя ошибка"), std::string::npos) << method;
  }
  // HTTP methods are case-sensitive, so "get" is not GET. It is refused with 400 and a short plain
  // text, not with the 405 page above.
  Request lower;
  lower.method = "get";
  auto r = fetch(port, lower);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Invalid http method");
}

// The part of an article page between two markers ("" when absent).
std::string between(const std::string& body, const std::string& from, const std::string& to) {
  const auto start = body.find(from);
  if (start == std::string::npos) return "";
  // The result begins with the opening marker itself. If the closing one is missing, find returns
  // npos, and npos - start is still longer than what remains, so substr runs to the end of the
  // body.
  return body.substr(start, body.find(to, start) - start);
}

TEST_F(PublicSite, ArticlePageShowsSidebarOfThreeNewestOthersAndUsedTags) {
  Response r = page("/article/e1");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("один"), std::string::npos);
  // Only the box is searched, since links to the same articles could stand elsewhere on the page.
  std::string sidebar = between(r.body, "id=\"sidebar-new\"", "</section>");
  for (const char* newest : {"/article/e5", "/article/e4", "/article/e3"}) {
    EXPECT_NE(sidebar.find(newest), std::string::npos) << newest;
  }
  // Without e1 itself the newest are e5, e4 and e3, so e2 comes fourth. On the page of e4 that
  // article drops out and e2 moves up into the box.
  EXPECT_EQ(sidebar.find("/article/e2"), std::string::npos) << "only the three newest";
  // The article being read is left out of its own box.
  sidebar = between(page("/article/e4").body, "id=\"sidebar-new\"", "</section>");
  for (const char* newest : {"/article/e5", "/article/e3", "/article/e2"}) {
    EXPECT_NE(sidebar.find(newest), std::string::npos) << newest;
  }
  EXPECT_EQ(sidebar.find("/article/e4"), std::string::npos);
  EXPECT_NE(r.body.find("/tag/news"), std::string::npos);
  // The draft tag belongs to article 6 alone, which is unpublished, and the empty tag to no
  // article at all; neither may be offered to readers here.
  EXPECT_EQ(r.body.find("/tag/draft"), std::string::npos) << "tags of unpublished articles only";
  EXPECT_EQ(r.body.find("/tag/empty"), std::string::npos);
}

TEST_F(PublicSite, ArticleHeadCarriesItsMetaTexts) {
  Response r = page("/article/e5");
  EXPECT_NE(r.body.find("desc5"), std::string::npos);
  EXPECT_NE(r.body.find("kw5"), std::string::npos);
  EXPECT_NE(r.body.find("Статья"), std::string::npos);
}

TEST_F(PublicSite, ABadDateLeavesOnlyItsArticleOutOfTheLists) {
  // The session's mode is changed for this one UPDATE and set back to the default in the same
  // call, so later statements on the connection run under the usual rules.
  ASSERT_TRUE(
      db->exec("SET SESSION sql_mode = ''; UPDATE article SET publish_time = '0000-00-00 00:00:00' "
               "WHERE id = 1; SET SESSION sql_mode = DEFAULT"));
  // A very old but real date is the counterpart: article 2 is now the oldest that can be dated,
  // and it must stay in the list.
  ASSERT_TRUE(db->exec("UPDATE article SET publish_time = '2023-12-31 00:00:00' WHERE id = 2"));
  EXPECT_EQ(page("/article/e5").status, 200);
  Response main = page("/");
  EXPECT_EQ(main.status, 200);
  // The closing quote belongs to the search, so only a link to exactly this address counts.
  EXPECT_EQ(main.body.find("/article/e1\""), std::string::npos) << "the row the list cannot date";
  EXPECT_NE(main.body.find("/article/e2\""), std::string::npos);
  // Logged, once for the list built; the check of an empty log does not apply.
  const std::string log = server->err();
  EXPECT_NE(log.find("article 1 left out of a list: parsing time \"0000-00-00 00:00:00\""), std::string::npos) << log;
  // Without a server TearDown skips its comparison with the empty expectedLog. The log has to be
  // copied before this line, as it is read through the server.
  server.reset();
}

}  // namespace

namespace {

// A blog that has its tables but no rows. It has no TearDown of its own, so unlike PublicSite it
// makes no demand on the log.
class EmptyBlog : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase("DO 0;");  // the tables and nothing in them
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
  }
};

TEST_F(EmptyBlog, MainPageSaysSoAndShowsTheOwnerWhereToWrite) {
  Response r = page("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Здесь пока нет статей"), std::string::npos) << r.body;
  // The link to the form for a new article belongs to the empty main page; the last check makes
  // sure that an unknown address does not show it.
  EXPECT_NE(r.body.find("href=\"/admin/article/add\""), std::string::npos) << r.body;
  // A tag page without articles has no word for the owner: it is not where a blog starts.
  EXPECT_EQ(page("/no-such-tag-page").body.find("/admin/article/add"), std::string::npos);
}

}  // namespace
