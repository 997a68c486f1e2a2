// The admin area over real sockets: the built server, a database of its own
// and a mail server that records whatever failure mail the site sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../lib/smtp/tests/smtp_peer.hpp"
#include "blog_test.hpp"
#include "http_client.hpp"
#include "metrics/sampler.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// Two published articles, one draft; tag 12 is carried by the draft only.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', '/img/first.png', '<p>один</p>', 'kw', 'desc', 1),
 (3, 'third', '2024-06-01 10:00:00', 'Третья статья', NULL, '/img/third.png', '<p>три</p>', NULL, NULL, 1),
 (2, 'draft', '2024-07-01 10:00:00', 'Черновик', NULL, '/img/draft.png', '<p>два</p>', NULL, NULL, 0);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости'), (2, 'other', 'Другое'), (12, 'twelve', 'Двенадцать');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (2, 12);
)sql";

// The 401 answer is plain text, so expectLoginAsked() compares this with the whole body, while the
// page titles below are looked up as parts of a page.
constexpr const char* kLoginFailed = "Unauthorized";
constexpr const char* kNotFoundTitle = "Страница не найдена";
// The error page carries this title for 400, 405 and 422 alike, so a match on it does not tell the
// status; the tests check r.status beside it.
constexpr const char* kInternalTitle = "Внутренняя ошибка";
// Includes the site's name, so it matches only while a test leaves SITE_TITLE at its default.
constexpr const char* kForbiddenTitle = "<title>Доступ запрещён — Мерцалинка</title>";

// Builds a urlencoded body from pairs kept in their given order. A list of pairs, not a map, lets
// one name occur several times: {{"tags", ""}, {"tags", "2"}} becomes "tags=&tags=2". No fields
// give an empty body, which call() sends without a Content-Type.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // A pair adds at least "=", so the body is empty only before the first pair and no separator
    // leads it.
    if (!body.empty()) body += '&';
    body += percentEncode(name) + "=" + percentEncode(value);
  }
  return body;
}

// Compares bytes, so letter case counts and Cyrillic matches as UTF-8. An empty needle is found in
// any text, which is why expectPage() skips empty expectations before calling this.
bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// Counts pieces, not bytes: repeat("я", 256) is 256 characters but 512 bytes, which lets a test
// tell a limit on characters from a limit on bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Fixture of the admin tests. The database, port and server come from BlogTest; GoogleTest builds
// a new object for each test, so the mail count starts from zero and a change made by one test is
// not seen by the next. The server is started by the test body, not by SetUp(), because some tests
// need settings of their own.
class AdminSite : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    // A skip or a fatal assertion inside prepareDatabase() returns from that function alone, so
    // SetUp() has to look for it and stop by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(mail.started());
  }

  // The server goes first: it must not outlive the mail server it talks to.
  void TearDown() override { server.reset(); }

  // Starts the server; mail goes to the recording peer unless `extra` says otherwise.
  void start(const std::string& extra = "") {
    // The extra text is appended as "NAME=value" lines, each ending in a newline, after the mail
    // settings. The recording peer must be running by then, since its port is written into the
    // settings; SetUp() has asserted that. A fatal failure in here does not stop the calling test,
    // so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    startServer(mailSettings(mail.port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, "owner@blog.test") + extra);
  }

  // Sends one request and returns the answer as it came: a redirect is not followed, so tests can
  // check the 302 and its Location. All the shorter helpers below go through here. Pass login =
  // false to send no credentials, or to send exactly the Authorization header given in headers.
  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                std::map<std::string, std::string> headers = {}, bool login = true) {
    Request req;
    req.method = method;
    req.target = target;
    req.body = body;
    req.headers = std::move(headers);
    // emplace() leaves an existing entry alone, so an Authorization or Content-Type given by the
    // caller wins over these defaults. The JSON and XML cases in
    // UnreadableFormsAreTheClientsMistake depend on that. The password holds a colon on purpose of
    // the split: only the first colon of "admin:s3cret:pw" separates name from password.
    if (login) req.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
    if (!body.empty()) req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    auto r = fetch(port, req);
    // A request without an answer is recorded as a failure but does not end the test: an empty
    // Response goes back, and the caller's own checks then fail as well.
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    return r.value_or(Response{});
  }
  Response adminGet(const std::string& target) { return call("GET", target); }
  // An empty field list results in a POST with neither body nor Content-Type, because formBody()
  // then returns an empty string.
  Response adminPost(const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields) {
    return call("POST", target, formBody(fields));
  }
  Response anonymous(const std::string& target) { return call("GET", target, "", {}, false); }

  // The count comes back as text, so tests compare it with "3", the number of tags in kFixture,
  // and not with a number.
  std::string tagCount() { return db->scalar("SELECT COUNT(*) FROM tag"); }

  // As a member of the derived class this is destroyed before the members of BlogTest, the server
  // among them. TearDown() therefore has to stop the server explicitly.
  smtp_test::SmtpPeer mail;
};

// The complete answer to a request without a valid login. Status, challenge, type and body are
// compared in full, so any page content slipping into the refusal shows up as a difference. The
// second argument names the case in the failure message.
void expectLoginAsked(const Response& r, const std::string& what) {
  EXPECT_EQ(r.status, 401) << what;
  EXPECT_EQ(r.header("WWW-Authenticate"), "basic realm=Restricted") << what;
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << what;
  EXPECT_EQ(r.body, kLoginFailed) << what;
}

TEST_F(AdminSite, AccessCheck) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Drops the six characters of "Basic " and keeps the encoded credentials, so that the cases can
  // put other scheme words in front of them.
  const std::string right = basicAuth("admin", "s3cret:pw").substr(6);
  struct Case {
    std::string authorization;  // "" sends no header
    bool accepted;
  } cases[] = {
      {"", false},
      {"Basic " + right, true},
      {"BASIC " + right, true},
      {"basic " + right, true},
      {"Basic_" + right, true},  // the character after the scheme word is skipped unread
      {"Basic", false},
      {"Basic ", false},
      {"Basic !!!!", false},
      {"Basic " + right.substr(0, right.size() - 1), false},  // Base64 cut short
      {"Basic YWRtaW5zM2NyZXRwdw==", false},                  // "admins3cretpw": no colon
      {"Bearer " + right, false},
      {basicAuth("Admin", "s3cret:pw"), false},
      {basicAuth("admin", "s3cret"), false},
      {basicAuth("admin", "s3cret:pw "), false},
      {basicAuth("admin:s3cret:pw", ""), false},  // the first colon ends the user name
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> headers;
    if (!c.authorization.empty()) headers["Authorization"] = c.authorization;
    // The automatic login is switched off, so the header under test is the only one that can open
    // the page; for the empty case no Authorization header is sent.
    Response r = call("GET", "/admin", "", headers, false);
    if (c.accepted) {
      EXPECT_EQ(r.status, 200) << c.authorization;
      EXPECT_TRUE(contains(r.body, "Первая статья")) << c.authorization;
    } else {
      // The quotes make an empty header or a trailing space visible in the failure message.
      expectLoginAsked(r, "'" + c.authorization + "'");
    }
  }
  // Both paths merely begin with the text "/admin" and are not below "/admin/". The check matches
  // the beginning of the path, so they ask for a login too instead of giving a missing page.
  expectLoginAsked(anonymous("/administrator"), "/administrator");
  expectLoginAsked(anonymous("/admin-panel.html"), "/admin-panel.html");
  for (const char* target : {"/admin", "/admin/"}) {
    Response r = adminGet(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_TRUE(contains(r.body, "/admin/article/edit/1")) << target;
  }
  EXPECT_EQ(mail.MessageCount(), 0) << "a refused login is no failure of the site";
}

// One address sends 100 wrong passwords over a single connection while a thread logs in correctly
// from another address. The guesser must be slowed and then refused, and the owner must notice
// nothing.
TEST_F(AdminSite, PasswordGuessingIsThrottledPerClientAddress) {
  // With these settings failures 1 to 3 are answered at once. Failure 4 waits 100 ms, failure 5
  // waits 200 ms, and so on up to 600 ms at failure 9, where the maximum holds through failure 20.
  // That makes 2.1 s for failures 4 to 9 plus 11 times 0.6 s, 8.7 s together. Request 21 is the
  // first to be refused.
  ASSERT_NO_FATAL_FAILURE(
      start("ADMIN_LOGIN_FREE_FAILURES=3\nADMIN_LOGIN_DELAY_STEP_MS=100\nADMIN_LOGIN_MAX_DELAY_MS=600\n"
            "ADMIN_LOGIN_LOCKOUT_FAILURES=20\nADMIN_LOGIN_WINDOW_SECONDS=600\nADMIN_LOGIN_LOCKOUT_SECONDS=900\n"));
  using Clock = std::chrono::steady_clock;
  // Written out as raw text so that one HttpConnection can carry many requests: HTTP/1.1 keeps the
  // connection open by default, and the blank line ends a request that has no body.
  const auto request = [&](const std::string& password) {
    return "GET /admin/tag HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + basicAuth("admin", password) + "\r\n\r\n";
  };
  // The owner logs in from another address while the guessing goes on.
  std::atomic<bool> guessing{true};
  // Needs no lock: the owner thread alone writes to it, and the test reads it only after join().
  std::vector<double> ownerSeconds;
  std::thread owner([&] {
    // By 1.5 s the guesser's waits have added up to about 0.1 + 0.2 + 0.3 + 0.4 + 0.5 s. The first
    // login of the owner thus falls into a time when the other address is clearly being slowed
    // down.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    while (guessing) {
      // The second argument is the address the connection comes from. A new connection per login
      // keeps the owner's timing free of anything tied to an earlier connection.
      HttpConnection conn(port, "127.0.0.2");
      const auto started = Clock::now();
      conn.sendRaw(request("s3cret:pw"));
      auto r = conn.read();
      // A missing or refused answer is stored as -1 and judged on the main thread after the join,
      // where the check for values below zero reports it.
      ownerSeconds.push_back(r && r->status == 200 ? std::chrono::duration<double>(Clock::now() - started).count()
                                                   : -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });

  // One connection, 100 wrong passwords in a row, as a guessing script sends them.
  HttpConnection guesser(port, "127.0.0.1");
  std::map<int, int> statuses;
  const auto started = Clock::now();
  // Counting from zero, i = 0 to 19 are the 20 failures that the settings allow and get 401. From
  // i = 20 on the address is locked out, which leaves 80 answers with 429.
  for (int i = 0; i < 100; ++i) {
    guesser.sendRaw(request("guess-" + std::to_string(i)));
    auto r = guesser.read();
    ASSERT_TRUE(r.has_value()) << "guess " << i;
    ++statuses[r->status];
    if (i == 20) {
      // The first refusal names the full lockout of ADMIN_LOGIN_LOCKOUT_SECONDS, since none of it
      // has passed yet.
      EXPECT_EQ(r->header("Retry-After"), "900");
    }
  }
  const double guessingSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  // The flag has to be cleared before join(): the owner thread loops until it sees the change, so
  // the other order would wait forever.
  guessing = false;
  owner.join();

  // 3 answers at once, then 17 waiting 0.1 s to 0.6 s (8.7 s in all), then refusals.
  EXPECT_GE(guessingSeconds, 7.0);
  EXPECT_EQ(statuses[401], 20);
  EXPECT_EQ(statuses[429], 80);
  ASSERT_FALSE(ownerSeconds.empty());
  for (double seconds : ownerSeconds) {
    EXPECT_GE(seconds, 0) << "the owner's login failed";
    // The guesser's waits reach 0.6 s. If the owner shared that delay, a login would go over this
    // bound.
    EXPECT_LT(seconds, 0.5) << "the owner's login waited";
  }
  // The refused address is refused whatever it sends.
  HttpConnection again(port, "127.0.0.1");
  // The right password on a new connection: the lockout belongs to the address, not to the
  // connection or to the password sent.
  again.sendRaw(request("s3cret:pw"));
  auto refused = again.read();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, "Too Many Requests");

  // The log gets one line when the slowing begins and one when the lockout begins. Counting
  // exactly two line ends shows that 100 guesses do not write 100 lines, and that nothing else was
  // logged.
  const std::string log = server->err();
  EXPECT_TRUE(contains(log, "login: answers to 127.0.0.1 slowed down after 3 failed logins")) << log;
  EXPECT_TRUE(contains(log, "login: 127.0.0.1 refused for 900 s after 20 failed logins")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(mail.MessageCount(), 0);
}

// An empty password switches the admin area off. The requests carry the usual login and still get
// a plain 404 without a challenge, so the answer does not even tell that there is an area to log
// in to.
TEST_F(AdminSite, WithoutPasswordThereIsNoAdminArea) {
  ASSERT_NO_FATAL_FAILURE(start("ADMIN_PASSWORD=\n"));
  for (const char* target : {"/admin", "/admin/tag", "/admin/metrics"}) {
    Response r = call("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_FALSE(r.has("WWW-Authenticate")) << target;
    EXPECT_TRUE(contains(r.body, kNotFoundTitle)) << target;
  }
}

TEST_F(AdminSite, RouteMethods) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Three targets with four methods give 12 refusals of 405, and each of them is mailed. The mail
  // count further down relies on this number, so a target or method added here must be added
  // there.
  for (const char* target : {"/admin/metrics", "/admin/", "/admin/tag"}) {
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
      Response r = call(method, target);
      EXPECT_EQ(r.status, 405) << method << " " << target;
      EXPECT_EQ(r.header("Allow"), "GET, HEAD") << method << " " << target;
      EXPECT_TRUE(contains(r.body, kInternalTitle)) << method << " " << target;
    }
  }
  // Routes for every method run their handler whatever the method; only a
  // POST changes anything.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"}) {
    // The body names no field of the form. For a POST the required fields are therefore missing
    // and the form is shown again with 200, so the same expectations hold for every method in the
    // list.
    Response article = call(method, "/admin/article/add", "x=1");
    EXPECT_EQ(article.status, 200) << method;
    EXPECT_TRUE(contains(article.body, "Добавление статьи")) << method;
    Response form = call(method, "/admin/tag/add", "x=1");
    EXPECT_EQ(form.status, 200) << method;
    EXPECT_TRUE(contains(form.body, "Добавление тега")) << method;
  }
  // POST is left out because it would delete article 1. The other methods show the question even
  // with confirm=1 in the body: the method decides, not the field.
  for (const char* method : {"GET", "PUT", "DELETE", "PATCH"}) {
    Response confirm = call(method, "/admin/article/delete/1", "confirm=1");
    EXPECT_EQ(confirm.status, 200) << method;
    EXPECT_TRUE(contains(confirm.body, "Удалить статью «Первая статья»?")) << method;
  }
  // The fixture has articles 1 to 3, so this POST reaches the deleting branch but finds nothing to
  // delete.
  Response del = call("POST", "/admin/article/delete/5", "confirm=1");
  EXPECT_EQ(del.status, 404) << "no article 5";
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article"), "3");

  // The login comes before the cross-origin step: with credentials OPTIONS gets 204, and on the
  // next line the same request without them gets 401.
  EXPECT_EQ(call("OPTIONS", "/admin/tag").status, 204) << "the cross-origin step answers";
  expectLoginAsked(call("OPTIONS", "/admin/tag", "", {}, false), "OPTIONS without login");

  // How an id in the path is read. A sign and leading zeros are accepted, so "+12" and "0012" both
  // mean tag 12. Words, fractions and percent-encoded digits are not ids, and 9223372036854775808
  // is one more than a signed 64-bit integer can hold; these give a missing page, not an error.
  struct IdCase {
    std::string target;
    bool reached;
  } ids[] = {
      {"/admin/tag/edit/12", true},      {"/admin/tag/edit/+12", true},
      {"/admin/tag/edit/012", true},     {"/admin/tag/delete/0012", true},
      {"/admin/tag/edit/twelve", false}, {"/admin/tag/edit/12.0", false},
      {"/admin/tag/edit/%31%32", false}, {"/admin/tag/edit/9223372036854775808", false},
  };
  for (const IdCase& c : ids) {
    Response r = adminGet(c.target);
    EXPECT_EQ(r.status, c.reached ? 200 : 404) << c.target;
    // One comparison covers both directions: the name of tag 12 must be on the page when the id is
    // accepted and absent when it is not.
    EXPECT_EQ(contains(r.body, "Двенадцать"), c.reached) << c.target;
  }
  // The 12 mails come from the first loop. The 404 answers, the 401 and the 204 in between add
  // none.
  EXPECT_EQ(mail.MessageCountReaching(4 * 3), 4 * 3) << "one mail per 405, nothing else";
  // Integer ids only, like the tag routes.
  for (const char* target : {"/admin/article/edit/one", "/admin/article/delete/1.0", "/admin/article/preview/x"}) {
    EXPECT_EQ(adminGet(target).status, 404) << target;
  }
}

// Covers the empty form, refused input, the redirect after success and the emptying of the page
// cache.
TEST_F(AdminSite, AddTag) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response empty = adminGet("/admin/tag/add");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(contains(empty.body, "Добавление тега"));
  EXPECT_TRUE(contains(empty.body, R"(name="tag" type="text" value="")"));
  EXPECT_TRUE(contains(empty.body, R"(name="url" type="text" value="")"));
  EXPECT_FALSE(contains(empty.body, "alert--error"));

  // A refused form reports every failing field at once, which is why a case can expect several
  // messages. A field that was not sent counts as empty: the body "unknown=1" gives the same two
  // messages as two empty values.
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> messages;
  } refused[] = {
      {{{"tag", ""}, {"url", ""}}, {"Tag обязательное поле", "URL обязательное поле"}},
      {{{"unknown", "1"}}, {"Tag обязательное поле", "URL обязательное поле"}},
      {{{"tag", "Свежее"}, {"url", "news"}}, {"Тег с данным URL уже существует"}},
      {{{"tag", repeat("x", 256)}, {"url", "long"}}, {"Tag должен содержать максимум 255 символов"}},
  };
  for (const Case& c : refused) {
    Response r = adminPost("/admin/tag/add", c.fields);
    // A refusal is the form shown again, hence 200 and not an error status. The unchanged tag
    // count is what proves that nothing was stored.
    EXPECT_EQ(r.status, 200) << formBody(c.fields);
    for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.body, m)) << m;
    EXPECT_EQ(tagCount(), "3") << formBody(c.fields);
  }

  // The public page is cached; only the add empties the cache.
  ASSERT_TRUE(contains(anonymous("/tag/news").body, "Новости"));
  // Changes the row behind the server's back, so the cached page has to go on showing the old
  // name. Adding an unrelated tag afterwards must bring out the new one, which shows that an add
  // empties the cache for other pages too, not just for its own.
  ASSERT_TRUE(db->exec("UPDATE tag SET tag = 'Переименовано' WHERE id = 1"));
  ASSERT_FALSE(contains(anonymous("/tag/news").body, "Переименовано"));

  // Only the URL must be unique: the name repeats that of tag 1.
  Response added = adminPost("/admin/tag/add", {{"tag", "Новости"}, {"url", "news-2"}});
  EXPECT_EQ(added.status, 302);
  EXPECT_EQ(added.header("Location"), "/admin/tag");
  EXPECT_EQ(tagCount(), "4") << "a name under another URL is accepted";
  EXPECT_EQ(db->scalar("SELECT tag FROM tag WHERE url = 'news-2'"), "Новости");
  EXPECT_TRUE(contains(anonymous("/tag/news").body, "Переименовано"));
  EXPECT_TRUE(contains(adminGet("/admin/tag").body, "/tag/news-2"));
  EXPECT_EQ(mail.MessageCount(), 0);
}

TEST_F(AdminSite, EditAndDeleteTag) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response page = adminGet("/admin/tag/edit/1");
  EXPECT_TRUE(contains(page.body, "Редактирование тега"));
  EXPECT_TRUE(contains(page.body, R"(value="Новости")"));
  EXPECT_TRUE(contains(page.body, R"(value="news")"));

  // The URL "other" belongs to tag 2, so the edit of tag 1 is refused and its row stays as it was.
  Response taken = adminPost("/admin/tag/edit/1", {{"tag", "Новости"}, {"url", "other"}});
  EXPECT_EQ(taken.status, 200);
  EXPECT_TRUE(contains(taken.body, "Тег с данным URL уже существует"));
  EXPECT_EQ(db->scalar("SELECT url FROM tag WHERE id = 1"), "news");

  // Sends the tag's own URL back unchanged. The duplicate check must leave out the row being
  // edited, or no tag could be renamed without also moving it.
  Response keepsOwn = adminPost("/admin/tag/edit/1", {{"tag", "Новости и события"}, {"url", "news"}});
  EXPECT_EQ(keepsOwn.status, 302);
  EXPECT_EQ(keepsOwn.header("Location"), "/admin/tag");
  EXPECT_EQ(db->scalar("SELECT tag FROM tag WHERE id = 1"), "Новости и события");

  // On an edit, a field that is not sent keeps its stored value: the URL remains "other". This
  // differs from the add form, where a missing URL is refused.
  Response noUrl = adminPost("/admin/tag/edit/2", {{"tag", "Иное"}});
  EXPECT_EQ(noUrl.status, 302);
  EXPECT_EQ(db->scalar("SELECT CONCAT(tag, '|', url) FROM tag WHERE id = 2"), "Иное|other");

  // Tag 12 is carried by the draft only, which still counts as used.
  EXPECT_TRUE(contains(adminGet("/admin/tag/delete/12").body, "Тег привязан к статьям"));
  EXPECT_TRUE(contains(adminGet("/admin/tag/delete/2").body, "Тег не привязан ни к одной статье"));
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    Response r = call(method, "/admin/tag/delete/12", "x=1");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_TRUE(contains(r.body, "Удалить тег «Двенадцать»?")) << method;
  }
  EXPECT_EQ(tagCount(), "3");
  // The POST alone confirms the deletion; no field is needed.
  Response deleted = call("POST", "/admin/tag/delete/12");
  EXPECT_EQ(deleted.status, 302);
  EXPECT_EQ(deleted.header("Location"), "/admin/tag");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tag WHERE id = 12"), "0");
  // Deleting a tag removes the row in tag and leaves the draft's row in article_tag. Deleting an
  // article, in contrast, takes its links along.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article_tag WHERE tag_id = 12"), "1");

  // A tag that is not there is a missing page, and no failure worth a mail.
  for (const char* method : {"GET", "POST"}) {
    for (const char* target : {"/admin/tag/edit/999", "/admin/tag/delete/999", "/admin/tag/delete/12"}) {
      // The method is turned into a string because comparing two char pointers would compare
      // addresses. The posted fields are valid, so the 404 comes from the missing tag and not from
      // a refused form.
      Response r = call(method, target, std::string(method) == "POST" ? "tag=a&url=b" : "");
      EXPECT_EQ(r.status, 404) << method << " " << target;
      EXPECT_TRUE(contains(r.body, kNotFoundTitle)) << method << " " << target;
    }
  }
  // Three tags from the fixture less the deleted tag 12.
  EXPECT_EQ(tagCount(), "2");
  EXPECT_EQ(mail.MessageCount(), 0);
}

// Each change leaves a notice that the list shows once: the cookie carries a
// fixed code, the page the text.
TEST_F(AdminSite, TagChangesLeaveANoticeForTheList) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The same attributes are expected when the cookie is set and when it is removed. A browser
  // replaces a cookie only if name and path agree, so a different Path on removal would leave the
  // notice in place.
  const std::string attributes = "; Path=/admin; HttpOnly; SameSite=Strict";
  // The rows run in order against one server, each making a real change and then asking for the
  // list with the cookie it got.
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string code, text;
  } changes[] = {
      {"/admin/tag/add", {{"tag", "Сети"}, {"url", "networks"}}, "tag-added", "Тег добавлен."},
      {"/admin/tag/edit/1", {{"tag", "Новости!"}, {"url", "news"}}, "tag-saved", "Тег сохранён."},
      {"/admin/tag/delete/2", {{"x", "1"}}, "tag-deleted", "Тег удалён."},
  };
  for (const Case& c : changes) {
    Response r = adminPost(c.target, c.fields);
    ASSERT_EQ(r.status, 302) << c.target;
    EXPECT_EQ(r.header("Set-Cookie"), "admin_notice=" + c.code + "; Max-Age=60" + attributes) << c.target;
    // A second cookie stands in front, so the notice must be found by its name and not by its
    // place in the header. fetch() keeps no cookies between requests, which is why it is sent by
    // hand.
    Response list = call("GET", "/admin/tag", "", {{"Cookie", "theme=x; admin_notice=" + c.code}});
    EXPECT_TRUE(contains(list.body, "<div class=\"alert alert--success\" role=\"status\">" + c.text + "</div>"))
        << c.target;
    // Max-Age=0 makes the browser drop the cookie, so reloading the list shows no notice.
    EXPECT_EQ(list.header("Set-Cookie"), "admin_notice=; Max-Age=0" + attributes) << "shown once";
  }
  Response plain = adminGet("/admin/tag");
  EXPECT_FALSE(contains(plain.body, "alert--success"));
  EXPECT_FALSE(plain.has("Set-Cookie"));
  // A value that is not one of the fixed codes shows no notice at all, and its text does not reach
  // the page.
  Response forged = call("GET", "/admin/tag", "", {{"Cookie", "admin_notice=<b>hi</b>"}});
  EXPECT_FALSE(contains(forged.body, "alert--success"));
  EXPECT_FALSE(contains(forged.body, "<b>hi"));

  // A refused form leaves nothing behind.
  Response refused = adminPost("/admin/tag/add", {{"tag", ""}, {"url", ""}});
  EXPECT_EQ(refused.status, 200);
  EXPECT_FALSE(refused.has("Set-Cookie"));
}

TEST_F(AdminSite, TagFormCarriesTheRulesAndFocusesTheFirstMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response empty = adminGet("/admin/tag/add");
  // [^>]* cannot run past the end of a tag, so one match is one input element and the attribute
  // checks below cannot pick up attributes of a neighbour.
  const std::regex inputs(R"re(<input [^>]*name="(tag|url)"[^>]*>)re");
  int seen = 0;
  for (std::sregex_iterator it(empty.body.begin(), empty.body.end(), inputs), end; it != end; ++it, ++seen) {
    const std::string input = it->str();
    EXPECT_TRUE(contains(input, " required")) << input;
    EXPECT_TRUE(contains(input, R"( maxlength="255")")) << input;
    EXPECT_FALSE(contains(input, "autofocus")) << input;
  }
  // Without this count the loop would pass on a page where the expression matches nothing.
  EXPECT_EQ(seen, 2);

  // The focus goes to the first field with a message, in the order of the form. With both fields
  // empty that is the tag; with the tag filled in it is the URL, whether that is missing or
  // already taken.
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string focused;  // the id of the one field with autofocus
  } cases[] = {
      {{{"tag", ""}, {"url", ""}}, "f-tag"},
      {{{"tag", "Есть"}, {"url", ""}}, "f-url"},
      {{{"tag", "Есть"}, {"url", "news"}}, "f-url"},  // the duplicate message
  };
  for (const Case& c : cases) {
    Response r = adminPost("/admin/tag/add", c.fields);
    std::smatch match;
    // Captures the id of an input whose autofocus attribute comes after its id. The search finds
    // the first such element, and the count after it makes sure that there is no second.
    const std::regex autofocus(R"re(<input [^>]*id="([a-z-]+)"[^>]* autofocus)re");
    ASSERT_TRUE(std::regex_search(r.body, match, autofocus)) << formBody(c.fields);
    EXPECT_EQ(match[1], c.focused) << formBody(c.fields);
    EXPECT_EQ(std::distance(std::sregex_iterator(r.body.begin(), r.body.end(), autofocus), std::sregex_iterator()), 1);
  }
}

// Stores markup as a tag name and a script address as its URL, then looks at the pages that print
// them. The text must be readable on each page without becoming an element or a link target.
TEST_F(AdminSite, HostileTagValuesAreShownAsText) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string name = R"(<script>alert(1)</script>"'&)";
  ASSERT_EQ(adminPost("/admin/tag/add", {{"tag", name}, {"url", "hostile"}}).status, 302);
  // The form takes no such URL any more, but rows stored before keep theirs.
  ASSERT_TRUE(db->exec("UPDATE tag SET url = 'javascript:alert(1)' WHERE url = 'hostile'"));
  // The name is in the table exactly as typed. Escaping therefore has to happen when a page is
  // written, and every new place that prints a tag must do it too.
  ASSERT_EQ(db->scalar("SELECT tag FROM tag WHERE url = 'javascript:alert(1)'"), name);
  // Links the tag to article 1, so that it also appears on the public article page and among the
  // tags of that article's edit form.
  ASSERT_TRUE(
      db->exec("INSERT INTO article_tag (article_id, tag_id) "
               "SELECT 1, id FROM tag WHERE url = 'javascript:alert(1)'"));
  struct Case {
    std::string target;
    bool needsLogin;
  } pages[] = {
      {"/admin/tag", true},
      {"/admin/article/edit/1", true},
      {"/article/first", false},
      {"/tag/javascript:alert(1)", false},
  };
  for (const Case& c : pages) {
    Response r = c.needsLogin ? adminGet(c.target) : anonymous(c.target);
    ASSERT_EQ(r.status, 200) << c.target;
    EXPECT_FALSE(contains(r.body, "<script>alert")) << c.target;
    EXPECT_FALSE(contains(r.body, "href=\"javascript:")) << c.target;
    // The escaped form must be present. Checking only that the raw markup is absent would also
    // pass on a page that leaves the tag out.
    EXPECT_TRUE(contains(r.body, "&lt;script&gt;alert(1)&lt;/script&gt;")) << c.target;
  }
  // The new tag has id 13: the highest id in the fixture is 12 and the auto-increment counter goes
  // on from there.
  Response edit = adminGet("/admin/tag/edit/13");
  EXPECT_FALSE(contains(edit.body, "<script>alert"));
  EXPECT_FALSE(contains(edit.body, R"(value="<script>)"));
}

TEST_F(AdminSite, ArticleListAndEditPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response list = adminGet("/admin");
  EXPECT_TRUE(contains(list.body, "/admin/article/edit/1"));
  EXPECT_TRUE(contains(list.body, "/admin/article/edit/3"));
  // By publish time the order is the draft of July 1 (id 2), then June 1 (id 3), then May 7 (id
  // 1), which differs from the order by id in either direction. A missing link on the left side
  // would make find() return its largest value, so the comparison would fail as well.
  EXPECT_LT(list.body.find("/admin/article/edit/2"), list.body.find("/admin/article/edit/3")) << "newest first";
  EXPECT_LT(list.body.find("/admin/article/edit/3"), list.body.find("/admin/article/edit/1")) << "newest first";
  // Looks at a stretch of 1500 bytes from the draft's edit link, so that the mark and the preview
  // link are searched for near that row and not in the whole list.
  const std::string draftRow = list.body.substr(list.body.find("/admin/article/edit/2"), 1500);
  EXPECT_TRUE(contains(draftRow, "черновик")) << "the draft is listed and marked";
  EXPECT_TRUE(contains(draftRow, "/admin/article/preview/2"));
  EXPECT_TRUE(contains(list.body, R"(href="/admin/article/add")")) << "the new article action";
  EXPECT_EQ(adminGet("/admin/article").body, list.body) << "/admin/article leads to the list";

  Response page = adminGet("/admin/article/edit/1");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(contains(page.body, "Редактирование статьи"));
  EXPECT_TRUE(contains(page.body, R"(value="Первая статья")"));
  // The stored value is '2024-05-07 10:00:00'; the form shows the date part alone.
  EXPECT_TRUE(contains(page.body, R"(value="2024-05-07")"));
  EXPECT_TRUE(contains(page.body, R"(value="/img/first.png")"));
  EXPECT_TRUE(contains(page.body, R"(name="tags" value="1" checked)"));
  // The tag closes right after the value, so there is no checked attribute: article 1 carries tag
  // 1 and not tag 2.
  EXPECT_TRUE(contains(page.body, R"(name="tags" value="2">)"));
  EXPECT_TRUE(contains(page.body, R"(name="is_active" value="on" checked)"));
  EXPECT_FALSE(contains(page.body, "alert--error"));

  Response draft = adminGet("/admin/article/edit/2");
  EXPECT_EQ(draft.status, 200);
  EXPECT_TRUE(contains(draft.body, R"(value="Черновик")"));
  EXPECT_TRUE(contains(draft.body, R"(name="tags" value="12" checked)"));

  Response missing = adminGet("/admin/article/edit/999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(contains(missing.body, kNotFoundTitle));
  EXPECT_EQ(mail.MessageCount(), 0);
}

// Posts forms that break one rule or several, and checks for each the message, the focused field
// and that the rows stay as they were. Most cases send a single field, since on an edit the others
// keep their stored values.
TEST_F(AdminSite, ArticleFormRules) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Folds all article rows into one string, in a fixed order by id. Comparing it before and after
  // shows a change to any of the listed columns of any article.
  const std::string stored =
      "SELECT GROUP_CONCAT(CONCAT_WS('|', id, url, publish_time, title, preview_text, image, text, meta_keywords, "
      "meta_desc, is_active) ORDER BY id SEPARATOR '#') FROM article";
  const std::string before = db->scalar(stored);
  ASSERT_FALSE(before.empty());
  const std::string segment = "URL может содержать только буквы, цифры, «-», «_» и «.» (но не «.» или «..» целиком)";
  // Some rules these cases pin down: field names match without regard to case ("TITLE"), lengths
  // count characters and not bytes (256 times "я" is one too many, as is 256 times "a"), and a
  // date must exist in the calendar (February 30 does not). With several bad fields the one that
  // comes first in the form gets the focus, so an empty date wins over a bad image.
  struct Case {
    int id;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string message;
    std::string focused;  // the id of the field that gets the focus
  } cases[] = {
      {1, {{"title", ""}}, "Title обязательное поле", "f-title"},
      {1, {{"title", repeat("a", 256)}}, "Title должен содержать максимум 255 символов", "f-title"},
      {1, {{"TITLE", repeat("я", 256)}}, "Title должен содержать максимум 255 символов", "f-title"},
      {1, {{"image", "img/a.png"}}, "Image должен быть URI", "f-image"},
      {1, {{"url", ""}, {"text", ""}}, "URL обязательное поле", "f-url"},
      {1, {{"url", "third"}}, "Статья с данным URL уже существует", "f-url"},
      {1, {{"url", "UX тест/!"}}, segment, "f-url"},
      {1, {{"url", ".."}}, segment, "f-url"},
      {1, {{"publish_time", "2024-02-30"}}, "PublishTime должен быть датой в виде ГГГГ-ММ-ДД", "f-publish"},
      {1, {{"publish_time", ""}, {"image", "x"}}, "PublishTime обязательное поле", "f-publish"},
      {2,
       {{"preview_text", repeat("п", 256)}, {"meta_keywords", repeat("k", 256)}},
       "PreviewText должен содержать максимум 255 символов",
       "f-preview"},
  };
  for (const Case& c : cases) {
    const std::string target = "/admin/article/edit/" + std::to_string(c.id);
    Response r = adminPost(target, c.fields);
    // Cut to 60 characters because the long values grow when encoded: 256 Cyrillic letters become
    // 1536 characters.
    const std::string what = target + " " + formBody(c.fields).substr(0, 60);
    ASSERT_EQ(r.status, 200) << what;
    EXPECT_TRUE(contains(r.body, c.message)) << what;
    EXPECT_TRUE(contains(r.body, "Статья не сохранена")) << what;
    const std::regex focused("<(input|textarea)[^>]*id=\"" + c.focused + "\"[^>]* autofocus");
    EXPECT_TRUE(std::regex_search(r.body, focused)) << what << ": focus on " << c.focused;
    // The first and the last occurrence being the same means at most one focus; the check before
    // it has shown that there is one.
    EXPECT_EQ(r.body.find(" autofocus"), r.body.rfind(" autofocus")) << what << ": one field only";
  }
  // Ticked tags are shown back as sent when the form is refused.
  Response tagged = adminPost("/admin/article/edit/1", {{"title", ""}, {"tags", ""}, {"tags", "2"}});
  EXPECT_TRUE(contains(tagged.body, R"(name="tags" value="1">)"));
  EXPECT_TRUE(contains(tagged.body, R"(name="tags" value="2" checked)"));
  EXPECT_EQ(db->scalar(stored), before) << "a refused form stores nothing";
  EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(tag_id ORDER BY tag_id) FROM article_tag WHERE article_id = 1"), "1");

  // The fields whose rules say so carry required and maxlength.
  Response page = adminGet("/admin/article/edit/1");
  // The attributes are matched as one run of text, so their order counts. The preview text has a
  // length limit without being required, and the article text is required without a limit.
  for (const char* attributes :
       {R"(id="f-title" name="title" type="text" value="Первая статья" required maxlength="255")",
        R"(name="url" type="text" value="first" required maxlength="255")",
        R"(name="preview_text" rows="3" maxlength="255")", R"(name="text" rows="18" spellcheck="false" required)"}) {
    EXPECT_TRUE(contains(page.body, attributes)) << attributes;
  }
  EXPECT_FALSE(contains(page.body, " autofocus")) << "no message, no focus";
  EXPECT_EQ(mail.MessageCount(), 0);
}

// The article side of the admin, end to end: every change is stored, the
// page cache is emptied at once and the browser is sent on.
TEST_F(AdminSite, ArticleIsWrittenPublishedChangedUnpublishedAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  // The form for a new article offers today's date. The same local date is computed here, and it
  // is also used as the publish date of the article that the rest of the test works on.
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);

  Response empty = adminGet("/admin/article/add");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(contains(empty.body, "Добавление статьи"));
  EXPECT_TRUE(contains(empty.body, std::string(R"(name="publish_time" type="date" value=")") + today + "\""));
  // An attribute other than checked follows the value directly. On the edit page of a published
  // article, checked stands in that place.
  EXPECT_TRUE(contains(empty.body, R"(name="is_active" value="on" aria-describedby)")) << "not published";
  EXPECT_TRUE(contains(empty.body, R"(name="title" type="text" value="")"));

  // Public pages cached before the change must show it right after.
  ASSERT_FALSE(contains(anonymous("/").body, "Новая статья"));
  // Tag 2 has no articles yet, but its page exists and is now in the cache, ready to be found
  // outdated after the article gets this tag.
  ASSERT_EQ(anonymous("/tag/other").status, 200);
  ASSERT_FALSE(contains(anonymous("/tag/other").body, "Новая статья"));

  // A draft, since is_active is empty, with tags 2 and 12. The position of is_active, index 8, is
  // used further down to publish the article, so keep the order or change that line too.
  const std::vector<std::pair<std::string, std::string>> fields{{"title", "Новая статья"},
                                                                {"url", "новая-статья"},
                                                                {"publish_time", today},
                                                                {"preview_text", "Анонс"},
                                                                {"image", "/img/new.png"},
                                                                {"text", "<p>Текст новой статьи</p>"},
                                                                {"meta_keywords", ""},
                                                                {"meta_description", "Описание"},
                                                                {"is_active", ""},
                                                                {"tags", ""},
                                                                {"tags", "2"},
                                                                {"tags", "12"}};
  // Title and image alone: the missing URL is enough to refuse a new article, where an edit would
  // have kept the stored one.
  Response refused = adminPost("/admin/article/add", {{"title", "Без адреса"}, {"image", "/img/x.png"}});
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(contains(refused.body, "URL обязательное поле"));
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article"), "3");

  Response created = adminPost("/admin/article/add", fields);
  ASSERT_EQ(created.status, 302) << created.body.substr(0, 2000);
  const std::string id = db->scalar("SELECT id FROM article WHERE title = 'Новая статья'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(created.header("Location"), "/admin/article/edit/" + id + "?saved");
  // The empty meta_keywords is stored as NULL, made visible by IFNULL, because CONCAT_WS would
  // silently leave a NULL out. The form's meta_description is stored in the column meta_desc.
  EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', url, DATE(publish_time), preview_text, image, "
                       "IFNULL(meta_keywords, 'NULL'), meta_desc, is_active) FROM article WHERE id = " +
                       id),
            std::string("новая-статья|") + today + "|Анонс|/img/new.png|NULL|Описание|0");
  EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(tag_id ORDER BY tag_id) FROM article_tag WHERE article_id = " + id),
            "2,12");
  // The same fields a second time: the URL is now held by the article just created, even though
  // that is still a draft.
  Response taken = adminPost("/admin/article/add", fields);
  EXPECT_EQ(taken.status, 200) << "the URL is taken now";
  EXPECT_TRUE(contains(taken.body, "Статья с данным URL уже существует"));
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article"), "4");

  // Follows the redirect by hand. The "?saved" in the address is what brings up the message; the
  // same page without it, requested next, shows none.
  Response saved = adminGet(created.header("Location"));
  EXPECT_EQ(saved.status, 200);
  EXPECT_TRUE(contains(saved.body, "Статья сохранена."));
  EXPECT_FALSE(contains(adminGet("/admin/article/edit/" + id).body, "Статья сохранена.")) << "only after a save";
  const std::string link = "/article/" + percentEncode("новая-статья");
  EXPECT_EQ(anonymous(link).status, 404) << "a draft is not on the site";
  EXPECT_TRUE(contains(adminGet("/admin").body, "/admin/article/preview/" + id));

  // The preview shows the draft with the public templates, and never from the cache.
  Response preview = adminGet("/admin/article/preview/" + id);
  EXPECT_EQ(preview.status, 200);
  EXPECT_TRUE(contains(preview.body, "Текст новой статьи"));
  EXPECT_FALSE(contains(preview.body, "admin-header")) << "the public layout, not the admin's";
  EXPECT_EQ(preview.header("Cache-Control"), "no-store");
  // Written directly to the table, so nothing empties the page cache. The preview must still show
  // the new text, which it can only do by reading the row again.
  ASSERT_TRUE(db->exec("UPDATE article SET text = '<p>Правка мимо формы</p>' WHERE id = " + id));
  EXPECT_TRUE(contains(adminGet("/admin/article/preview/" + id).body, "Правка мимо формы"));
  EXPECT_EQ(adminGet("/admin/article/preview/999").status, 404);

  // Publishing: a valid edit stores, flushes and comes back to the form.
  std::vector<std::pair<std::string, std::string>> published = fields;
  // Replaces is_active at index 8. The text added next is a second field of that name behind the
  // original one, and the public page is expected to show the later value.
  published[8] = {"is_active", "on"};
  published.push_back({"text", "<p>Опубликованный текст</p>"});
  Response edited = adminPost("/admin/article/edit/" + id, published);
  ASSERT_EQ(edited.status, 302) << edited.body.substr(0, 2000);
  EXPECT_EQ(edited.header("Location"), "/admin/article/edit/" + id + "?saved");
  EXPECT_EQ(db->scalar("SELECT is_active FROM article WHERE id = " + id), "1");
  // This address gave 404 while the article was a draft, so the old answer must not survive the
  // publishing.
  EXPECT_TRUE(contains(anonymous(link).body, "Опубликованный текст")) << "a Cyrillic address reached by its link";
  EXPECT_TRUE(contains(anonymous("/").body, "Новая статья"));
  EXPECT_TRUE(contains(anonymous("/tag/other").body, "Новая статья"));

  // A body without tags keeps them; an empty tag list removes them all.
  const std::string timeBefore = db->scalar("SELECT TIME(publish_time) FROM article WHERE id = " + id);
  // Sends the title alone. Besides the tags, the published state must survive, or the public page
  // checked below would be gone.
  ASSERT_EQ(adminPost("/admin/article/edit/" + id, {{"title", "Переименованная"}}).status, 302);
  EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(tag_id ORDER BY tag_id) FROM article_tag WHERE article_id = " + id),
            "2,12");
  EXPECT_TRUE(contains(anonymous(link).body, "Переименованная"));
  // The list that was sent replaces the stored one: tags 2 and 12 go and tag 1 comes. The page of
  // tag 2 must lose the article at once, though tag 2 is not named in the form.
  ASSERT_EQ(adminPost("/admin/article/edit/" + id, {{"tags", ""}, {"tags", "1"}}).status, 302);
  EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(tag_id) FROM article_tag WHERE article_id = " + id), "1");
  EXPECT_FALSE(contains(anonymous("/tag/other").body, "Переименованная"));
  EXPECT_EQ(db->scalar("SELECT TIME(publish_time) FROM article WHERE id = " + id), timeBefore)
      << "the form holds a date alone: the stored time of day stays";

  // Unpublishing takes it off the site at once.
  ASSERT_EQ(adminPost("/admin/article/edit/" + id, {{"is_active", ""}}).status, 302);
  EXPECT_EQ(anonymous(link).status, 404);
  EXPECT_FALSE(contains(anonymous("/").body, "Переименованная"));

  // Deleting: a confirmation first, then the article and its links go.
  ASSERT_EQ(adminPost("/admin/article/edit/" + id, {{"is_active", "on"}}).status, 302);
  ASSERT_EQ(anonymous(link).status, 200);
  Response confirm = adminGet("/admin/article/delete/" + id);
  EXPECT_EQ(confirm.status, 200);
  EXPECT_TRUE(contains(confirm.body, "Удалить статью «Переименованная»?"));
  Response deleted = call("POST", "/admin/article/delete/" + id);
  EXPECT_EQ(deleted.status, 302);
  EXPECT_EQ(deleted.header("Location"), "/admin?deleted");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article WHERE id = " + id), "0");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article_tag WHERE article_id = " + id), "0");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tag"), "3") << "the tags stay";
  EXPECT_EQ(anonymous(link).status, 404);
  EXPECT_TRUE(contains(adminGet("/admin?deleted").body, "Статья удалена."));
  for (const char* method : {"GET", "POST"}) {
    for (const std::string& target : {"/admin/article/edit/" + id, "/admin/article/delete/" + id}) {
      // The article was deleted above, so showing or posting either form must lead to the missing
      // page, even with a usable title in the body.
      Response r = call(method, target, std::string(method) == "POST" ? "title=x" : "");
      EXPECT_EQ(r.status, 404) << method << " " << target;
      EXPECT_TRUE(contains(r.body, kNotFoundTitle)) << method << " " << target;
    }
  }
  EXPECT_EQ(mail.MessageCount(), 0);
}

// Addresses with letters of any script work from their own links, and rows
// stored before the form checked addresses keep working as they are.
TEST_F(AdminSite, EveryStoredAddressIsReachableFromItsLink) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response refused = adminPost("/admin/tag/add", {{"tag", "UX"}, {"url", "UX тест/!"}});
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(contains(refused.body, "URL может содержать только буквы, цифры"));
  // Letters outside ASCII are allowed in an address, while the space, the slash and the
  // exclamation mark in the form before were not.
  ASSERT_EQ(adminPost("/admin/tag/add", {{"tag", "Тест"}, {"url", "ux-тест"}}).status, 302);
  ASSERT_TRUE(db->exec("INSERT INTO article_tag (article_id, tag_id) SELECT 1, id FROM tag WHERE url = 'ux-тест'"));
  // Written straight into the table, because the form would refuse the percent sign. The row holds
  // the five characters "a%20b" literally, not a space.
  ASSERT_TRUE(db->exec("INSERT INTO tag (url, tag) VALUES ('a%20b', 'Старый адрес')"));
  ASSERT_TRUE(db->exec("UPDATE article SET url = 'статья' WHERE id = 3"));
  // A Cyrillic address must be found whether the client sends it percent-encoded or as raw UTF-8,
  // hence two rows for the tag "ux-тест".
  struct Case {
    std::string target;
    std::string shows;
  } cases[] = {
      {"/tag/" + percentEncode("ux-тест"), "Тест"},
      {"/tag/ux-тест", "Тест"},
      {"/tag/a%20b", "Старый адрес"},  // found as sent, not decoded
      {"/article/" + percentEncode("статья"), "Третья статья"},
  };
  for (const Case& c : cases) {
    Response r = anonymous(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_TRUE(contains(r.body, c.shows)) << c.target;
  }
  // A well-formed escape for a tag that does not exist, an escape that is not hexadecimal, and the
  // first byte of a two-byte UTF-8 letter standing alone. All three are simply missing pages and,
  // as the mail count shows, no failures of the site.
  for (const char* missing : {"/tag/%D1%82", "/tag/%zz", "/article/%D0"}) {
    EXPECT_EQ(anonymous(missing).status, 404) << missing;
  }
  EXPECT_EQ(db->scalar("SELECT url FROM article WHERE id = 3"), "статья") << "stored rows are not touched";
  EXPECT_EQ(mail.MessageCount(), 0);
}

TEST_F(AdminSite, UnreadableFormsAreTheClientsMistake) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A body that cannot be read or converted is a bad request: the error page
  // with status 400, its text mailed like any other error.
  struct Case {
    // Each case pairs a content type with a body that its reader cannot take. For the urlencoded
    // ones that means a value of the wrong type, such as "yes" for is_active or "2x" for a tag id,
    // or a broken escape. The last member is a piece of the error text that has to be in the mail.
    std::string target;
    std::string contentType;
    std::string body;
    std::string mailed;
  } cases[] = {
      {"/admin/article/edit/1", "application/x-www-form-urlencoded", "is_active=yes",
       R"(schema: error converting value for "is_active")"},
      {"/admin/article/edit/1", "application/x-www-form-urlencoded", "is_active=zz",
       R"(schema: error converting value for "is_active")"},
      {"/admin/tag/add", "application/x-www-form-urlencoded", "id=abc&tag=a&url=b",
       R"(schema: error converting value for "id")"},
      {"/admin/article/edit/1", "application/x-www-form-urlencoded", "tags=&tags=abc",
       R"(schema: error converting value for "tags")"},
      {"/admin/article/add", "application/x-www-form-urlencoded", "title=x&tags=2x",
       R"(schema: error converting value for "tags")"},
      {"/admin/tag/add", "application/x-www-form-urlencoded", "tag=%zz&url=b", "%zz"},
      {"/admin/tag/edit/1", "application/json", R"({"URL": )", "json: "},
      {"/admin/tag/edit/1", "application/json", R"({"ID": "x"})", "json: "},
      {"/admin/tag/add", "text/xml", "<TagForm><URL>a</TagForm>", "xml: "},
      {"/admin/tag/add", "multipart/form-data; boundary=XyZ", "--XyZgarbage", "multipart: "},
  };
  // Number of mails expected so far. Messages are counted from 1, so this is also the number of
  // the latest mail.
  int mailed = 0;
  for (const Case& c : cases) {
    // The explicit Content-Type stays in place, since call() adds the urlencoded one only where
    // none is given.
    Response r = call("POST", c.target, c.body, {{"Content-Type", c.contentType}});
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_TRUE(contains(r.body, kInternalTitle)) << c.body;
    ++mailed;
    // Must hold before Message(mailed) is asked for, so a mail that has not come ends the test
    // here.
    ASSERT_EQ(mail.MessageCountReaching(mailed), mailed) << c.body;
    EXPECT_TRUE(contains(mail.Message(mailed), "Код: 400")) << c.body;
    EXPECT_TRUE(contains(mail.Message(mailed), c.mailed)) << c.body << "\n" << mail.Message(mailed);
  }
  EXPECT_EQ(tagCount(), "3");

  // A content type that the form does not read at all gives 422, where a readable type with a bad
  // body gave 400. It is mailed in the same way.
  Response plain = call("POST", "/admin/article/edit/1", "x", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(plain.status, 422);
  EXPECT_TRUE(contains(plain.body, kInternalTitle));
  ++mailed;
  ASSERT_EQ(mail.MessageCountReaching(mailed), mailed);
  EXPECT_TRUE(contains(mail.Message(mailed), "Код: 422"));
  EXPECT_TRUE(contains(mail.Message(mailed), "Unprocessable Entity"));
}

TEST_F(AdminSite, AURLTakenBetweenCheckAndWriteShowsTheDuplicateMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Two posts of one URL can both pass the duplicate check; the second write
  // then meets the unique key. The triggers play the other post: each write
  // takes the URL "news", which tag 1 holds.
  ASSERT_TRUE(db->exec("CREATE TRIGGER tag_add_races BEFORE INSERT ON tag FOR EACH ROW SET NEW.url = 'news'"));
  ASSERT_TRUE(db->exec("CREATE TRIGGER tag_edit_races BEFORE UPDATE ON tag FOR EACH ROW SET NEW.url = 'news'"));
  // "race" is free when the form is checked, so the check passes. The trigger then turns it into
  // "news" and the insert fails on the unique key, which must lead to the ordinary message and not
  // to an error page.
  Response added = adminPost("/admin/tag/add", {{"tag", "Гонка"}, {"url", "race"}});
  EXPECT_EQ(added.status, 200);
  EXPECT_TRUE(contains(added.body, "Тег с данным URL уже существует"));
  EXPECT_TRUE(contains(added.body, "Добавление тега"));
  EXPECT_TRUE(contains(added.body, R"(value="race")")) << "the form keeps what was sent";
  EXPECT_EQ(tagCount(), "3");

  Response edited = adminPost("/admin/tag/edit/2", {{"tag", "Другое"}, {"url", "race"}});
  EXPECT_EQ(edited.status, 200);
  EXPECT_TRUE(contains(edited.body, "Тег с данным URL уже существует"));
  EXPECT_TRUE(contains(edited.body, "Редактирование тега"));
  // The failed update leaves tag 2 entirely as it was.
  EXPECT_EQ(db->scalar("SELECT url FROM tag WHERE id = 2"), "other");
  EXPECT_EQ(mail.MessageCount(), 0);
}

// Browsers say where a post comes from, and the admin refuses posts from elsewhere even with a
// valid login. Each case tries to add a tag, so the tag count shows whether the request got
// through.
TEST_F(AdminSite, CrossSitePostsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::map<std::string, std::string> headers;
    bool allowed;
  } cases[] = {
      {{{"Origin", "http://evil.example"}}, false},
      {{{"Origin", "null"}}, false},
      {{{"Origin", "http://127.0.0.1:1"}}, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"Origin", self}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"Origin", self}}, true},
      {{{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, true},
      // Without Origin, the page the post came from decides.
      {{{"Referer", "http://evil.example/page"}}, false},
      {{{"Referer", "http://127.0.0.1:1/admin/tag/add"}}, false},
      {{{"Referer", "about:blank"}}, false},
      {{{"Referer", self + "/admin/tag/add"}}, true},
      {{{"Origin", self}, {"Referer", "http://evil.example/"}}, true},  // Origin is the stronger word
      {{}, true},                                                       // what a command-line client sends
  };
  // Starts from the three tags of the fixture and follows the allowed cases. Five of the thirteen
  // are allowed, so the count ends at 8.
  int added = 3;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A URL of its own per case, or the second allowed post would be refused as a duplicate and
    // look like a failure of the origin check.
    const std::string url = "cross-" + std::to_string(i);
    Response r = call("POST", "/admin/tag/add", formBody({{"tag", "x"}, {"url", url}}), cases[i].headers);
    if (cases[i].allowed) {
      EXPECT_EQ(r.status, 302) << "case " << i;
      ++added;
    } else {
      EXPECT_EQ(r.status, 403) << "case " << i;
      EXPECT_TRUE(contains(r.body, kForbiddenTitle)) << "case " << i;
      EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << "case " << i;
    }
    EXPECT_EQ(tagCount(), std::to_string(added)) << "case " << i;
  }
  for (const char* target : {"/admin/tag/edit/1", "/admin/tag/delete/1", "/admin/article/add", "/admin/article/edit/1",
                             "/admin/article/delete/1"}) {
    for (const auto& headers : std::vector<std::map<std::string, std::string>>{{{"Origin", "http://evil.example"}},
                                                                               {{"Referer", "http://evil.example/"}},
                                                                               {{"Sec-Fetch-Site", "cross-site"}}}) {
      // One body with usable values for the tag and the article forms alike. If the check were
      // missing from a route, the request would therefore change or delete something, and the
      // comparisons after the loop would show it.
      Response r =
          call("POST", target, "tag=a&url=b&title=t&image=/i.png&text=x&publish_time=2024-01-01&is_active=on", headers);
      EXPECT_EQ(r.status, 403) << target << " " << headers.begin()->first;
      EXPECT_TRUE(contains(r.body, kForbiddenTitle)) << target << " " << headers.begin()->first;
    }
  }
  EXPECT_EQ(db->scalar("SELECT CONCAT(tag, '|', url) FROM tag WHERE id = 1"), "Новости|news");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article"), "3");
  EXPECT_EQ(db->scalar("SELECT CONCAT(title, '|', url) FROM article WHERE id = 1"), "Первая статья|first");
  // The site's own posts go through.
  EXPECT_EQ(call("POST", "/admin/article/edit/1", "title=Своя", {{"Origin", self}}).status, 302);
  EXPECT_EQ(mail.MessageCount(), 0);
}

// The site's name, description and keywords are the owner's: no page keeps
// the blog's own, the admin included.
TEST_F(AdminSite, PagesNameTheSiteBySettings) {
  // The values hold "<", ">" and "&", so the pages have to escape the settings like any other
  // text.
  ASSERT_NO_FATAL_FAILURE(
      start("SITE_TITLE=Тетрадь <Т>\nSITE_DESCRIPTION=О книгах & людях\nSITE_KEYWORDS=книги, люди\n"));
  // The requests run while the array is being filled, in the order of the rows; the loop only
  // compares the answers.
  struct Case {
    Response response;
    std::vector<std::string> shown;
  } cases[] = {
      {page("/"),
       {R"(<meta name="keywords" content="книги, люди">)", R"(<p class="page-head__lead">О книгах &amp; людях</p>)"}},
      {adminGet("/admin"),
       {"<title>Статьи · Админка · Тетрадь &lt;Т&gt;</title>", "<span>Тетрадь &lt;Т&gt;</span>",
        " Тетрадь &lt;Т&gt; · панель управления</p>"}},
      {adminGet("/admin/tag"), {"<title>Теги · Админка · Тетрадь &lt;Т&gt;</title>"}},
      {page("/tag/news"), {R"(<meta name="keywords" content="книги, люди, Новости">)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.response.status, 200) << c.shown.front();
    for (const std::string& text : c.shown) EXPECT_TRUE(contains(c.response.body, text)) << text;
    EXPECT_FALSE(contains(c.response.body, "Мерцалинка")) << c.shown.front();
    EXPECT_FALSE(contains(c.response.body, "Велбрук")) << c.shown.front();
  }
}

// The headers must be on every kind of answer, so the cases include errors, the login refusal,
// static files and a redirect.
TEST_F(AdminSite, NoPageCanBeFramedOrSniffed) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Admin paths get the full policy, including the 401 sent before any login and the missing admin
  // page. Public paths are only kept from being framed, and the script of the metrics page counts
  // as public because it lies under /js.
  const std::string adminPolicy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src * data:; object-src 'none'; "
      "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  struct Case {
    std::string what;
    Response response;
    std::string policy;
  } cases[] = {
      {"main page", anonymous("/"), "frame-ancestors 'none'"},
      {"static file", anonymous("/css/site.css"), "frame-ancestors 'none'"},
      {"not found", anonymous("/missing"), "frame-ancestors 'none'"},
      {"login asked", anonymous("/admin"), adminPolicy},
      {"article list", adminGet("/admin"), adminPolicy},
      {"tag form", adminGet("/admin/tag/add"), adminPolicy},
      {"metrics page", adminGet("/admin/metrics"), adminPolicy},
      {"metrics script", anonymous("/js/admin-metrics.js"), "frame-ancestors 'none'"},
      {"admin not found", adminGet("/admin/missing"), adminPolicy},
      {"redirect", adminPost("/admin/tag/add", {{"tag", "Кадр"}, {"url", "frame"}}), adminPolicy},
  };
  for (const Case& c : cases) {
    // Catches a request that got no answer: call() returned an empty Response for it.
    EXPECT_NE(c.response.status, 0) << c.what;
    EXPECT_EQ(c.response.header("X-Frame-Options"), "DENY") << c.what;
    EXPECT_EQ(c.response.header("Content-Security-Policy"), c.policy) << c.what;
    EXPECT_EQ(c.response.header("X-Content-Type-Options"), "nosniff") << c.what;
  }
  // Index 7 is the metrics script, so a case inserted above it shifts this line. With nosniff a
  // browser runs a script only if its type is a JavaScript one.
  EXPECT_EQ(cases[7].response.header("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(AdminSite, MetricsPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response json = call("GET", "/admin/metrics", "", {{"Accept", "application/json"}});
  EXPECT_EQ(json.status, 200);
  EXPECT_TRUE(contains(json.header("Content-Type"), "application/json"));
  const std::string number = R"(\s*-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?\s*)";
  const std::string whole = R"(\s*[0-9]+\s*)";
  // Describes the whole document, since regex_match() must consume the body from end to end. Extra
  // keys or another key order fail. Memory and connection counts have to be whole numbers, while
  // the CPU and load values may have a fraction or an exponent.
  const std::regex shape(R"(\s*\{\s*"pid"\s*:\s*\{\s*"cpu"\s*:)" + number + R"(,\s*"ram"\s*:)" + whole +
                         R"(,\s*"conns"\s*:)" + whole + R"(\}\s*,\s*"os"\s*:\s*\{\s*"cpu"\s*:)" + number +
                         R"(,\s*"ram"\s*:)" + whole + R"(,\s*"total_ram"\s*:)" + whole + R"(,\s*"load_avg"\s*:)" +
                         number + R"(,\s*"conns"\s*:)" + whole + R"(\}\s*\}\s*)");
  EXPECT_TRUE(std::regex_match(json.body, shape)) << json.body;
  std::smatch ram;
  // The search stops at the first hit, which is the process's value because "pid" comes before
  // "os". The quote in front of ram keeps "total_ram" from matching.
  ASSERT_TRUE(std::regex_search(json.body, ram, std::regex(R"("ram"\s*:\s*([0-9]+))")));
  EXPECT_GT(std::stoll(ram[1]), 0) << "the process's resident memory";

  // JSON is sent only for an Accept header of exactly application/json. A list that begins with
  // it, a quality value, another type or no header at all leads to the page.
  for (const char* accept : {"application/json, text/html", "text/html", "application/json;q=1", ""}) {
    std::map<std::string, std::string> headers;
    if (*accept) headers["Accept"] = accept;
    Response html = call("GET", "/admin/metrics", "", headers);
    EXPECT_EQ(html.status, 200) << accept;
    EXPECT_EQ(html.header("Content-Type"), "text/html; charset=utf-8") << accept;
    EXPECT_TRUE(contains(html.body, "<html")) << accept;
    // Inside the admin layout, its own section marked in the navigation.
    EXPECT_TRUE(contains(html.body, R"(href="/admin/metrics" aria-current="true")")) << accept;
    EXPECT_TRUE(contains(html.body, R"(href="/admin/tag" aria-current="false")")) << accept;
    EXPECT_TRUE(contains(html.body, "<title>Метрики · Админка")) << accept;
    EXPECT_TRUE(contains(html.body, R"(<script src="/js/admin-metrics.js?v=)")) << accept;
  }
  // The page's script polls the same address for JSON, with the login, just
  // under the period at which the server samples, so that every sample is
  // fetched and none twice over; each poll schedules the next.
  const std::string script = anonymous("/js/admin-metrics.js").body;
  EXPECT_TRUE(contains(script, "Accept: \"application/json\""));
  EXPECT_TRUE(contains(script, "credentials: \"same-origin\""));
  EXPECT_TRUE(contains(script, "setTimeout(poll, POLL_DELAY_MS)"));
  std::smatch delay;
  ASSERT_TRUE(std::regex_search(script, delay, std::regex(R"(var POLL_DELAY_MS = ([0-9]+);)")));
  const std::chrono::milliseconds pollDelay(std::stoll(delay[1]));
  // The delay is read from the script itself, so a change on either side is noticed. It has to lie
  // strictly between three quarters of the sampling period and the full period; for a period of
  // 1000 ms that would be 751 to 999 ms.
  EXPECT_LT(pollDelay, metrics::Sampler::kDefaultPeriod);
  EXPECT_GT(pollDelay, metrics::Sampler::kDefaultPeriod * 3 / 4);
  Response head = call("HEAD", "/admin/metrics");
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.body, "");
  // The 405 is the first mail of this test, so none of the JSON and page requests before it may
  // have sent one.
  ASSERT_EQ(mail.MessageCountReaching(1), 1);
  EXPECT_TRUE(contains(mail.Message(1), "Код: 405"));
}

// Every admin change reaches the public pages at once: each row caches the
// pages it looks at (asked twice, so the second answer comes from the page
// cache), makes one change through the admin forms and asks again.
struct PageLook {
  std::string target;
  int status;
  std::string shows;     // "" for no text to look for
  std::string showsNot;  // "" likewise
};

struct AdminChange {
  // Also becomes the name of the generated test once spaces are replaced, so it must be unique and
  // otherwise hold only letters, digits and underscores.
  const char* name;
  std::vector<PageLook> before;
  std::string target;  // POSTed with `fields`
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<PageLook> after;
};

// The rows do not depend on one another: each becomes a test with a fresh database and server. In
// "tag edit of the address", /tag/news answers 200 before and 404 after, /tag/moved takes its
// place, and the article page must have exchanged the link. A look of 404 beforehand, as in "tag
// add", checks that a missing page does not stay missing once the tag exists.
const AdminChange kAdminChanges[] = {
    {"tag add",
     {{"/tag/fresh", 404, "", ""}},
     "/admin/tag/add",
     {{"tag", "Свежий тег"}, {"url", "fresh"}},
     {{"/tag/fresh", 200, "Свежий тег", ""}}},
    {"tag edit",
     {{"/tag/news", 200, "Новости", "Свежие новости"}, {"/article/first", 200, ">Новости<", "Свежие новости"}},
     "/admin/tag/edit/1",
     {{"tag", "Свежие новости"}, {"url", "news"}},
     {{"/tag/news", 200, "Свежие новости", ""}, {"/article/first", 200, ">Свежие новости<", ""}}},
    {"tag edit of the address",
     {{"/tag/news", 200, "Новости", ""}},
     "/admin/tag/edit/1",
     {{"tag", "Новости"}, {"url", "moved"}},
     {{"/tag/news", 404, "", ""},
      {"/tag/moved", 200, "Новости", ""},
      {"/article/first", 200, "/tag/moved", "/tag/news"}}},
    {"tag delete",
     {{"/tag/news", 200, "Первая статья", ""}, {"/article/first", 200, "/tag/news", ""}},
     "/admin/tag/delete/1",
     {},
     {{"/tag/news", 404, "", ""}, {"/article/first", 200, "", "/tag/news"}}},
    {"article add",
     {{"/", 200, "Первая статья", "Добавленная статья"}, {"/tag/other", 200, "", "Добавленная статья"}},
     "/admin/article/add",
     {{"title", "Добавленная статья"},
      {"url", "added"},
      {"publish_time", "2024-08-01"},
      {"image", "/img/a.png"},
      {"text", "<p>текст</p>"},
      {"is_active", "on"},
      {"tags", ""},
      {"tags", "2"}},
     {{"/", 200, "Добавленная статья", ""},
      {"/tag/other", 200, "Добавленная статья", ""},
      {"/article/added", 200, "Добавленная статья", ""}}},
    {"article edit",
     {{"/", 200, "Первая статья", ""},
      {"/article/first", 200, "Первая статья", ""},
      {"/tag/news", 200, "Первая статья", ""}},
     "/admin/article/edit/1",
     {{"title", "Исправленная статья"}},
     {{"/", 200, "Исправленная статья", "Первая статья"},
      {"/article/first", 200, "Исправленная статья", "Первая статья"},
      {"/tag/news", 200, "Исправленная статья", "Первая статья"}}},
    {"article unpublished",
     {{"/", 200, "Первая статья", ""}, {"/article/first", 200, "Первая статья", ""}},
     "/admin/article/edit/1",
     {{"is_active", ""}},
     {{"/", 200, "Третья статья", "Первая статья"},
      {"/article/first", 404, "", ""},
      {"/tag/news", 200, "", "Первая статья"}}},
    {"article delete",
     {{"/", 200, "Первая статья", ""},
      {"/article/first", 200, "Первая статья", ""},
      {"/tag/news", 200, "Первая статья", ""}},
     "/admin/article/delete/1",
     {},
     {{"/", 200, "Третья статья", "Первая статья"},
      {"/article/first", 404, "", ""},
      {"/tag/news", 200, "", "Первая статья"}}},
};

// GoogleTest finds this by the type of its argument and prints the row's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const AdminChange& change, std::ostream* out) { *out << change.name; }

class AdminChangeReachesThePages : public AdminSite, public testing::WithParamInterface<AdminChange> {
 protected:
  // Uses EXPECT throughout, so one wrong page does not hide the others. Empty texts must be
  // skipped: contains() finds an empty string everywhere, so an empty showsNot would fail on every
  // page.
  void expectPage(const PageLook& look, const std::string& when) {
    Response r = anonymous(look.target);
    EXPECT_EQ(r.status, look.status) << when << " " << look.target;
    if (!look.shows.empty()) {
      EXPECT_TRUE(contains(r.body, look.shows)) << when << " " << look.target << " lacks " << look.shows;
    }
    if (!look.showsNot.empty()) {
      EXPECT_FALSE(contains(r.body, look.showsNot)) << when << " " << look.target << " shows " << look.showsNot;
    }
  }
};

TEST_P(AdminChangeReachesThePages, AtOnce) {
  const AdminChange& change = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  // The order matters: the old pages have to be in the cache before the change, otherwise a change
  // that forgets to empty it would go unnoticed.
  for (const PageLook& look : change.before) {
    expectPage(look, "before");
    expectPage(look, "before, cached");
  }
  // Rows without fields are the deletions, which need no body.
  Response done = change.fields.empty() ? call("POST", change.target) : adminPost(change.target, change.fields);
  // Stops here on anything but a redirect, because the looks that follow assume that the change
  // was made. The start of the page is printed, where a refused form would show its messages.
  ASSERT_EQ(done.status, 302) << done.body.substr(0, 2000);
  for (const PageLook& look : change.after) expectPage(look, "after");
  EXPECT_EQ(mail.MessageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, AdminChangeReachesThePages, testing::ValuesIn(kAdminChanges),
                         [](const testing::TestParamInfo<AdminChange>& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows only letters, digits and underscores here: "tag
                           // edit of the address" becomes "tag_edit_of_the_address".
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// An image address the form accepts but no browser may follow, and a title
// holding a quote: the public pages show the sentinel and the escaped quote.
TEST_F(AdminSite, UnsafeImageAndQuotedTitleAreEscapedOnThePages) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The image rule asks for a URI, and "javascript:alert(1)" has a scheme, so the form takes it
  // where "img/a.png" is refused. Keeping it off the page is therefore left to the public
  // templates.
  Response created = adminPost("/admin/article/add", {{"title", "Цитата \"в кавычках\""},
                                                      {"url", "quoted"},
                                                      {"publish_time", "2024-08-01"},
                                                      {"image", "javascript:alert(1)"},
                                                      {"text", "<p>текст</p>"},
                                                      {"is_active", "on"}});
  ASSERT_EQ(created.status, 302) << created.body.substr(0, 2000);
  for (const char* target : {"/", "/article/quoted"}) {
    Response page = anonymous(target);
    ASSERT_EQ(page.status, 200) << target;
    // The address is replaced as a whole when the page is written; the stored row is not what is
    // being checked.
    EXPECT_TRUE(contains(page.body, R"(src="#unsafe")")) << target;
    EXPECT_FALSE(contains(page.body, "javascript:alert")) << target;
    EXPECT_TRUE(contains(page.body, R"(alt="Цитата &#34;в кавычках&#34;")")) << target;
    EXPECT_FALSE(contains(page.body, "Цитата \"в")) << target;
  }
}

// Files below web/admin belong to the admin area: every way of writing their
// path must go through the login.
class AdminStaticFiles : public AdminSite {
 protected:
  void SetUp() override {
    AdminSite::SetUp();
    // AdminSite::SetUp() may have returned early, and that return does not end this function.
    // Without the check a server would be started for a test that is to be skipped.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::filesystem::path web = site.ownWeb();
    std::filesystem::create_directories(web / "admin");
    // The streams are temporaries, closed at the end of their statements, so both files are
    // complete on disk before the server starts.
    std::ofstream(web / "admin/secret.txt") << "only for the owner";
    std::ofstream(web / "public.txt") << "for everyone";
    ASSERT_NO_FATAL_FAILURE(start());
  }
};

TEST_F(AdminStaticFiles, AreServedOnlyAfterLogin) {
  // The file exists, yet the refusal is the same as for a page, so the login is asked for before
  // the file is served.
  expectLoginAsked(anonymous("/admin/secret.txt"), "/admin/secret.txt");
  Response withLogin = adminGet("/admin/secret.txt");
  EXPECT_EQ(withLogin.status, 200);
  EXPECT_EQ(withLogin.body, "only for the owner");
  EXPECT_EQ(anonymous("/public.txt").body, "for everyone");

  // Other spellings of the same file: the static files never hand out what
  // the access check did not see. Each spelling has one answer: the login
  // asked for where the check matches, a missing page where it does not.
  const struct {
    const char* target;
    int status;
  } spellings[] = {
      {"/%61dmin/secret.txt", 404},
      {"/%41DMIN/secret.txt", 404},
      {"//admin/secret.txt", 404},
      {"/./admin/secret.txt", 404},
      {"/a/../admin/secret.txt", 404},
      {"/ADMIN/secret.txt", 401},    // routes and the check ignore letter case
      {"/admin%2Fsecret.txt", 401},  // "/admin" followed by more text is the admin area
      {"/public.txt/../admin/secret.txt", 404},
  };
  for (const auto& spelling : spellings) {
    Response r = anonymous(spelling.target);
    EXPECT_EQ(r.status, spelling.status) << spelling.target;
    // Checked whatever the status is: the contents of the file must not come with any of these
    // answers.
    EXPECT_FALSE(contains(r.body, "only for the owner")) << spelling.target;
  }
}

}  // namespace
