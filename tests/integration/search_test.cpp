// The search page over real sockets and a real full-text index: what
// readers type, in Russian and in any letter case, and what attackers type.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// "контекст" is in two published articles (in the title of one, which ranks
// it first) and in the draft; "пулы" only in the draft.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'context', '2024-01-01 10:00:00', 'Контекст и отмена', 'Как останавливать работу', NULL,
  '<p>Контекст передаётся первым аргументом. Контекст отменяет запросы.</p>', NULL, NULL, 1),
 (2, 'databases', '2024-02-01 10:00:00', 'Базы данных', 'Индексы и транзакции', NULL,
  '<p>Транзакция живёт в своём контексте и держит блокировки.</p>', NULL, NULL, 1),
 (3, 'percent', '2024-03-01 10:00:00', 'Проценты <script>', 'Сто процентов', NULL,
  '<p>Скидка 100% на всё_сразу</p>', NULL, NULL, 1),
 (4, 'draft', '2024-04-01 10:00:00', 'Черновик о контексте', NULL, NULL, '<p>Пулы соединений и контекст.</p>',
  NULL, NULL, 0);
)sql";

// Starts a server on the four fixture articles for each test and wants its log empty at the end.
// Broken escapes, SQL in the query and overlong input must thus not only answer but also pass
// without a logged failure.
class Search : public BlogTest {
 protected:
  // Leaves server null when the database could not be prepared; TearDown relies on that to skip
  // its log check.
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
  }

  void TearDown() override {
    if (server) {
      EXPECT_EQ(server->err(), "") << "nothing is logged while searching";
    }
  }
};

// Builds long queries from an escaped piece: "abc+" 200 times is 200 words, since + stands for a
// space. For n of zero or less the result is empty.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct SearchCase {
  std::string name;
  std::string query;               // as it goes into the request target (already percent-encoded)
  // The list is complete as well as ordered: a published article that is not named here must be
  // absent from the page.
  std::vector<std::string> found;  // article addresses, best first
  // An empty summary is a check too: the page must then carry no summary line at all, as for an
  // empty query.
  std::string summary;             // "" when no summary line is expected
};

TEST_F(Search, ResultsBestFirstInAnyLetterCaseAndNeverAnError) {
  // The cases differ in what counts as a query. A lone percent sign or a piece of SQL is searched
  // for and finds nothing, so the summary says so. A malformed escape or broken UTF-8 is treated
  // like an empty query, with status 200 and no summary.
  const SearchCase cases[] = {
      {"lower case",
       "%D0%BA%D0%BE%D0%BD%D1%82%D0%B5%D0%BA%D1%81%D1%82",  // контекст
       {"/article/context", "/article/databases"},
       "Найдены 2 статьи"},
      {"upper case",
       "%D0%9A%D0%9E%D0%9D%D0%A2%D0%95%D0%9A%D0%A1%D0%A2",  // КОНТЕКСТ
       {"/article/context", "/article/databases"},
       "Найдены 2 статьи"},
      {"teaser word, plus for space",
       "%D0%B8%D0%BD%D0%B4%D0%B5%D0%BA%D1%81%D1%8B+xyz",  // индексы xyz
       {"/article/databases"},
       "Найдена 1 статья"},
      {"only in the draft", "%D0%BF%D1%83%D0%BB%D1%8B", {}, "Ничего не найдено"},  // пулы
      {"no such word", "%D1%89%D1%89%D1%89%D1%89", {}, "Ничего не найдено"},
      {"boolean operators",
       "%2B%D0%BA%D0%BE%D0%BD%D1%82%D0%B5%D0%BA%D1%81%D1%82*+-+%22(%3C%3E~%40)",
       {"/article/context", "/article/databases"},
       "Найдены 2 статьи"},
      {"percent and underscore", "100%25+_", {"/article/percent"}, "Найдена 1 статья"},
      {"lone percent", "%25", {}, "Ничего не найдено"},
      {"sql", "%27%20OR%20%27x%27%3D%27x%27%3B%20DROP%20TABLE%20article%3B%20--", {}, "Ничего не найдено"},
      {"very long", repeat("%D0%B4%D0%BB%D0%B8%D0%BD%D0%BD%D0%BE", 100), {}, "Ничего не найдено"},
      {"many words", repeat("abc+", 200), {}, "Ничего не найдено"},
      {"malformed escape", "%E0%A4%A", {}, ""},
      {"bad utf-8", "%FF%FE%D0", {}, ""},
      {"empty", "", {}, ""},
  };
  for (const SearchCase& c : cases) {
    Response r = page("/search?q=" + c.query);
    EXPECT_EQ(r.status, 200) << c.name;
    // The draft contains the searched word in both title and text, so the first queries would find
    // it if unpublished rows were not left out.
    EXPECT_EQ(r.body.find("/article/draft"), std::string::npos) << c.name << ": drafts are never found";
    // Holds the place of the previous hit. Each expected link must start after it, so for
    // "контекст" the article with the word in its title has to come before the one with it only in
    // the text.
    std::size_t last = 0;
    for (const std::string& url : c.found) {
      const auto at = r.body.find("href=\"" + url + "\"");
      EXPECT_NE(at, std::string::npos) << c.name << ": " << url;
      EXPECT_GT(at, last) << c.name << ": " << url << " out of order";
      last = at;
    }
    for (const char* other : {"/article/context", "/article/databases", "/article/percent"}) {
      // What remains are the published articles that this case does not expect. Together with the
      // loop above, this checks the result from both sides.
      if (std::find(c.found.begin(), c.found.end(), other) != c.found.end()) continue;
      EXPECT_EQ(r.body.find(std::string("href=\"") + other + "\""), std::string::npos) << c.name << ": " << other;
    }
    if (!c.summary.empty()) {
      EXPECT_NE(r.body.find("<p class=\"search-summary\" role=\"status\">" + c.summary), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(r.body.find("search-summary"), std::string::npos) << c.name;
    }
  }
}

// The query holds a script tag followed by a real word, so the page has results and also repeats
// the query in three places: the summary, the search box and the title. The tag has to be escaped
// in each.
TEST_F(Search, QueryIsShownBackEscapedAndResultsAreNotCached) {
  Response r =
      page("/search?q=%3Cscript%3Ealert(1)%3C%2Fscript%3E+%D0%BF%D1%80%D0%BE%D1%86%D0%B5%D0%BD%D1%82%D0%BE%D0%B2");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(r.body.find("«&lt;script&gt;alert(1)&lt;/script&gt; процентов»"), std::string::npos);
  EXPECT_NE(r.body.find("value=\"&lt;script&gt;alert(1)&lt;/script&gt; процентов\""), std::string::npos)
      << "the header's search box keeps the query";
  // This script tag comes from the stored title of article 3 and not from the query, so it tests
  // the escaping of results separately.
  EXPECT_NE(r.body.find("Проценты &lt;script&gt;"), std::string::npos) << "a found title is data";
  EXPECT_NE(r.body.find("<title>Поиск: &lt;script&gt;alert(1)&lt;/script&gt; процентов — Мерцалинка</title>"),
            std::string::npos);

  // Publishes the draft directly in the database, with no word to the server. Its search for
  // "пулы" must find the article at once, whereas the main page would keep showing its old copy.
  ASSERT_TRUE(db->exec("UPDATE article SET is_active = 1 WHERE id = 4"));
  EXPECT_NE(page("/search?q=%D0%BF%D1%83%D0%BB%D1%8B").body.find("/article/draft"), std::string::npos)
      << "every search reads the index anew";
}

TEST_F(Search, EmptyQueryPageHasTheBoxAndAnswersHead) {
  // Four ways to ask for nothing: no parameter, an empty one, one of spaces only, and one with
  // another name. All must give the same page with the prompt and the box.
  for (const char* target : {"/search", "/search?q=", "/search?q=+++", "/search?other=1"}) {
    Response r = page(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_NE(r.body.find("<title>Поиск — Мерцалинка</title>"), std::string::npos) << target;
    EXPECT_NE(r.body.find("Введите слово"), std::string::npos) << target;
    EXPECT_NE(r.body.find("role=\"search\""), std::string::npos) << target;
  }
  Request head;
  head.method = "HEAD";
  // The query is "контекст", which does find articles, so the empty body below is due to HEAD and
  // not to a lack of results.
  head.target = "/search?q=%D0%BA%D0%BE%D0%BD%D1%82%D0%B5%D0%BA%D1%81%D1%82";
  HttpConnection connection(port);
  // The request is written out by hand. HTTP/1.1 requires a Host header, and the blank line ends
  // the headers.
  connection.sendRaw("HEAD " + head.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  auto r = connection.read(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->body, "");
}

}  // namespace
