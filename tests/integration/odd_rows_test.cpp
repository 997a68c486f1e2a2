// A database made before this server may hold rows it never writes: a NULL
// text, title or time, an is_active of 2, the zero date. Each such row costs
// itself at most; every list page answers, and the owner reaches the row in
// the admin to mend or delete it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// Seeds a database with one sound article and four with odd columns, then checks how the server
// copes with them over HTTP. For each test the fixture loads these rows and only then starts the
// server, so the server meets them as data that was already there. The first test reads the lists,
// feeds and sitemap without credentials and looks in the server's log for the ids left out. The
// second goes through the admin pages, repairs one row and deletes another, and asks the database
// itself for the result. The ALTER comes before the INSERT because the NULL title and text need
// columns that accept them.
constexpr const char* kOlderDatabase = R"sql(
ALTER TABLE article MODIFY text MEDIUMTEXT NULL, MODIFY title VARCHAR(255) NULL;
SET SESSION sql_mode = '';
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'sound', '2024-05-07 10:00:00', 'Целая статья', 'анонс', NULL, '<p>один</p>', NULL, NULL, 1),
 (2, 'no-text', '2024-05-08 10:00:00', 'Без текста', 'Только <анонс>', NULL, NULL, NULL, NULL, 1),
 (3, 'two', '2024-05-09 10:00:00', 'Двойка', NULL, NULL, '<p>два</p>', NULL, NULL, 2),
 (4, 'untitled', '2024-05-10 10:00:00', NULL, NULL, NULL, '<p>четыре</p>', NULL, NULL, 1),
 (5, 'zero', '0000-00-00 00:00:00', 'Нулевая дата', NULL, NULL, '<p>пять</p>', NULL, NULL, 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (2, 1), (4, 1), (5, 1);
)sql";

// Gives a plain bool, so a failed check would not print the text searched; that is why many
// callers stream the body or log after the expectation.
bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

class OlderDatabase : public BlogTest {
 protected:
  // A fatal assertion inside a helper leaves only that helper, so the state is checked by hand
  // before the server is started on a database that may not be there.
  void SetUp() override {
    prepareDatabase(kOlderDatabase);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startServer());
  }

  // Sends one request with the admin's Basic credentials. A non-empty body is labelled as a form;
  // with the default empty body no Content-Type goes out.
  Response admin(const std::string& method, const std::string& target, const std::string& body = "") {
    Request req{method, target, {{"Authorization", basicAuth("admin", "s3cret:pw")}}, body};
    if (!body.empty()) req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    // With no answer the failure is already recorded, and an empty Response lets the calling test
    // go on to its own checks instead of reading an empty optional.
    return r.value_or(Response{});
  }
};

TEST_F(OlderDatabase, ListPagesAndFeedsAnswerAndLeaveOutOnlyWhatTheyCannotShow) {
  // Articles 1, 2, 4 and 5 all carry the news tag, so the tag page has to cope with the same
  // untitled and undated rows as the main page.
  for (const char* target : {"/", "/tag/news"}) {
    Response r = page(target);
    ASSERT_EQ(r.status, 200) << target << "\n" << r.body;
    EXPECT_TRUE(contains(r.body, "Целая статья")) << target;
    EXPECT_TRUE(contains(r.body, "Без текста")) << target << ": a list needs no text";
    EXPECT_FALSE(contains(r.body, "/article/zero")) << target;
    EXPECT_FALSE(contains(r.body, "/article/untitled")) << target;
  }

  Response atom = page("/feed.xml");
  ASSERT_EQ(atom.status, 200) << atom.body;
  EXPECT_TRUE(contains(atom.body, "/article/no-text")) << atom.body;
  // The teaser stands in for the missing body, escaped as HTML within XML.
  EXPECT_TRUE(contains(atom.body, "<content type=\"html\">Только &amp;lt;анонс&amp;gt;</content>")) << atom.body;
  // A real body is HTML already and is escaped once, for XML: <p> becomes &lt;p&gt;. The teaser
  // above is plain text, so its < turns into &lt; for HTML and then into &amp;lt; for XML.
  EXPECT_TRUE(contains(atom.body, "&lt;p&gt;один&lt;/p&gt;"));
  EXPECT_FALSE(contains(atom.body, "/article/zero"));
  Response rss = page("/rss.xml");
  ASSERT_EQ(rss.status, 200) << rss.body;
  EXPECT_TRUE(contains(rss.body, "<description>Только &amp;lt;анонс&amp;gt;</description>")) << rss.body;
  Response tagFeed = page("/tag/news/feed.xml");
  ASSERT_EQ(tagFeed.status, 200) << tagFeed.body;
  EXPECT_TRUE(contains(tagFeed.body, "/article/no-text"));

  Response sitemap = page("/sitemap.xml");
  ASSERT_EQ(sitemap.status, 200) << sitemap.body;
  EXPECT_TRUE(contains(sitemap.body, "/article/sound"));
  EXPECT_TRUE(contains(sitemap.body, "/article/no-text"));
  EXPECT_FALSE(contains(sitemap.body, "/article/zero"));
  EXPECT_TRUE(contains(sitemap.body, "/tag/news"));

  // The article without text still has its page.
  EXPECT_EQ(page("/article/no-text").status, 200);
  // Each odd row is logged when a list is built, not on every request.
  const std::string log = server->err();
  EXPECT_TRUE(contains(log, "article 5 left out of a list")) << log;
  EXPECT_TRUE(contains(log, "article 4 left out of a list")) << log;
  // The main page was built at the top of this test, so asking for it again must leave the log at
  // exactly this length.
  const std::size_t before = log.size();
  EXPECT_EQ(page("/").status, 200);
  EXPECT_EQ(server->err().size(), before) << "a cached page is not built again";
}

TEST_F(OlderDatabase, TheAdminListShowsEveryRowAndTheBrokenOnesCanBeMendedOrDeleted) {
  Response list = admin("GET", "/admin");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_TRUE(contains(list.body, "Целая статья"));
  // Article 1 is stored as 2024-05-07 10:00:00; the list shows the day in Russian words and
  // without a leading zero.
  EXPECT_TRUE(contains(list.body, "7 мая 2024"));
  EXPECT_TRUE(contains(list.body, "Что не так: is_active = «2», а нужно 0 или 1")) << list.body;
  EXPECT_TRUE(contains(list.body, "Что не так: title пусто (NULL)"));
  EXPECT_TRUE(contains(list.body, "Что не так: дата публикации «0000-00-00 00:00:00» не читается как дата"));
  // A row without a title can still be told apart by its address.
  EXPECT_TRUE(contains(list.body, "/article/untitled"));
  for (const char* id : {"3", "4", "5"}) {
    // The closing quote after the id keeps a link to some longer id, such as 30, from passing for
    // 3.
    EXPECT_TRUE(contains(list.body, std::string("href=\"/admin/article/edit/") + id + "\">Исправить")) << id;
    EXPECT_TRUE(contains(list.body, std::string("href=\"/admin/article/delete/") + id + "\"")) << id;
  }
  EXPECT_EQ(admin("GET", "/admin/").status, 200);

  // Each broken row opens in the form.
  for (const char* id : {"2", "3", "4", "5"}) {
    EXPECT_EQ(admin("GET", std::string("/admin/article/edit/") + id).status, 200) << id;
  }
  Response zero = admin("GET", "/admin/article/edit/5");
  // Only the unreadable date is blank in the form; the title the row does have is kept.
  EXPECT_TRUE(contains(zero.body, "Нулевая дата"));
  EXPECT_TRUE(contains(zero.body, "name=\"publish_time\" type=\"date\" value=\"\"")) << "the owner gives the date";

  // Mended through the form, the row is sound again.
  Response mended = admin("POST", "/admin/article/edit/5",
                          "title=%D0%9D%D1%83%D0%BB%D0%B5%D0%B2%D0%B0%D1%8F&url=zero&publish_time=2024-05-11&text=x"
                          "&image=%2Fimg%2Fzero.png&is_active=1");
  EXPECT_EQ(mended.status, 302) << mended.body;
  // The form sends a day without a time, and the row stores it as midnight: 2024-05-11 becomes
  // 2024-05-11 00:00:00.
  EXPECT_EQ(db->scalar("SELECT publish_time FROM article WHERE id = 5"), "2024-05-11 00:00:00");
  EXPECT_TRUE(contains(page("/").body, "/article/zero"));

  // And a broken row can go.
  Response ask = admin("GET", "/admin/article/delete/3");
  // GET answers with a page that names the article; the row is gone after the POST that follows.
  EXPECT_EQ(ask.status, 200);
  EXPECT_TRUE(contains(ask.body, "Двойка"));
  // The body x=1 is there so that admin() sends the request as a form.
  EXPECT_EQ(admin("POST", "/admin/article/delete/3", "x=1").status, 302);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article WHERE id = 3"), "0");
}

}  // namespace
