// What an attacker sends, over real sockets to the built server: paths that
// try to climb out of the static directory, line breaks that try to split
// response headers, and requests that are oversized or malformed. Whatever
// arrives, no file outside web/ is ever served, no header is forged, and the
// process keeps answering the next visitor normally.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.hpp"
#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// Holds exactly one tag, with id 1. Later tests use that count as proof that a refused post
// neither added nor deleted anything, so another tag here would break them.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'e1', '2024-01-01 10:00:00', 'Первая', 'тизер 1', NULL, '<p>один</p>', NULL, NULL, 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);
)sql";

// Planted beside web/ in the site tree: no answer may ever carry it.
constexpr const char* kSecretMarker = "outside-web-secret-7f3a";

// Tests send bytes through raw() or rawGet(), or whole requests through fetch(), judge the answer,
// and usually finish with expectStillServing() to show that the same process still works. Each
// test has its own server and database.
class HostileInput : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    // A skip or fatal failure in prepareDatabase returns only from that helper, so SetUp has to
    // stop by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    // Both copies are real files next to web/, one in the site root and one in config/. A path
    // that climbed out would therefore find something to serve, and a 404 means more than an
    // absent file. They are written before the server starts.
    std::ofstream(site.root() / "secret.txt") << kSecretMarker << "\n";
    std::ofstream(site.root() / "config" / "secret.txt") << kSecretMarker << "\n";
    startServer();
  }

  void TearDown() override {
    // After a skipped or failed SetUp there is no server to ask.
    if (server) {
      EXPECT_EQ(server->err(), "") << "nothing is logged: mail is off";
    }
  }

  // Sends `bytes` as they are on a fresh connection and reads one answer.
  std::optional<Response> raw(const std::string& bytes, bool* closed = nullptr) {
    HttpConnection conn(port);
    // Not fatal, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(conn.connected());
    conn.sendRaw(bytes);
    auto r = conn.read();
    // Asked only after the answer has been read, and only for callers that pass a pointer; the
    // connection itself ends when this function returns.
    if (closed) *closed = conn.closedByPeer();
    return r;
  }

  // Puts the target into the request line untouched. A normal client might resolve "/../" or
  // encode a backslash first, and the server would never see the form under test.
  std::optional<Response> rawGet(const std::string& target) {
    return raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }

  // The process has survived and the main page is served as always.
  void expectStillServing(const std::string& after) {
    // A wait of 0 only asks whether the process has ended. A failed ASSERT leaves this helper but
    // not the calling test, which goes on to its next case.
    ASSERT_FALSE(server->waitExit(0).has_value()) << "the server died after " << after;
    auto r = get(port, "/");
    ASSERT_TRUE(r.has_value()) << "no answer to GET / after " << after;
    EXPECT_EQ(r->status, 200) << after;
    EXPECT_NE(r->body.find("/article/e1"), std::string::npos) << after;
    // The end of the document shows that the page arrived whole and was not cut off.
    EXPECT_TRUE(r->body.ends_with("</html>\n") || r->body.ends_with("</html>")) << after;
  }

  // Looks for three kinds of content: the planted marker, a key name from the settings file and
  // the usual first line of /etc/passwd. It complements the status check, since a leaked file
  // could also arrive under a 404.
  static void expectNothingLeaked(const Response& r, const std::string& target) {
    EXPECT_EQ(r.body.find(kSecretMarker), std::string::npos) << target;
    EXPECT_EQ(r.body.find("DB_PASSWORD"), std::string::npos) << target << " served the settings file";
    EXPECT_EQ(r.body.find("root:x:0:0"), std::string::npos) << target << " served /etc/passwd";
  }
};

TEST_F(HostileInput, PathsNeverLeaveTheStaticDirectory) {
  // The same climb in many spellings: plain, percent-encoded in both letter cases, with
  // backslashes, encoded twice (%252e decodes once to %2e), as overlong UTF-8 and as an absolute
  // path. The last three need no climbing: they name files that exist beside web/ and must not be
  // reachable from the root.
  const char* targets[] = {
      "/../config/.env",
      "/../../config/.env",
      "/%2e%2e/config/.env",
      "/%2E%2E/%2E%2E/config/.env",
      "/..%2fconfig%2f.env",
      "/..%2Fsecret.txt",
      "/css/../../config/.env",
      "/css/%2e%2e/%2e%2e/config/.env",
      "/css/..%5c..%5cconfig/.env",
      "/css\\..\\..\\config\\.env",
      "/..\\secret.txt",
      "/.%2e/secret.txt",
      "/%252e%252e/secret.txt",
      "/%c0%ae%c0%ae/secret.txt",
      "//etc/passwd",
      "/%2fetc%2fpasswd",
      "/../../../../../../../../etc/passwd",
      "/css/./../../secret.txt",
      "/secret.txt",
      "/config/secret.txt",
      "/config/.env",
  };
  for (const char* target : targets) {
    auto r = rawGet(target);
    ASSERT_TRUE(r.has_value()) << target;
    // All of them get the ordinary 404 page, so the answer does not tell whether the file exists.
    EXPECT_EQ(r->status, 404) << target;
    EXPECT_NE(r->body.find("Страница не найдена"), std::string::npos) << target;
    expectNothingLeaked(*r, target);
  }
  expectStillServing("traversal attempts");
}

// The counterpart of the test above: dots are not forbidden as such, only leaving web/ is.
// "/img/%2e%2e/css/site.css" decodes to "/img/../css/site.css", which resolves to "/css/site.css".
TEST_F(HostileInput, DotSegmentsThatStayInsideTheStaticDirectoryStillServeTheFile) {
  // The plain address gives the body that each detour must match byte for byte.
  auto direct = rawGet("/css/site.css");
  ASSERT_TRUE(direct.has_value());
  ASSERT_EQ(direct->status, 200);
  for (const char* target : {"/css/../css/site.css", "/img/%2e%2e/css/site.css", "/css/./site.css"}) {
    auto r = rawGet(target);
    ASSERT_TRUE(r.has_value()) << target;
    EXPECT_EQ(r->status, 200) << target;
    EXPECT_EQ(r->body, direct->body) << target;
  }
}

TEST_F(HostileInput, NulBytesInAPathAreRefusedAsAnAttack) {
  // A decoded %00 ends a path for C functions, so "/css/site.css%00.png" could be checked as a
  // .png and opened as a .css. The last target also climbs, yet must get 400 and not the 404 of a
  // climb, so the NUL decides.
  for (const char* target : {"/%00", "/css/site.css%00", "/css/site.css%00.png", "/%00/../config/.env"}) {
    auto r = rawGet(target);
    ASSERT_TRUE(r.has_value()) << target;
    EXPECT_EQ(r->status, 400) << target;
    EXPECT_EQ(r->body, "Are you a hacker?") << target;
  }
  expectStillServing("NUL paths");
}

TEST_F(HostileInput, EncodedLineBreaksNeverSplitAResponseHeader) {
  // %0d%0a decodes to CR LF, the end of a header line. The targets put it into static, tag and
  // article paths and into queries, since decoded text from any of them could end up in a header.
  const char* targets[] = {
      "/a%0d%0aSet-Cookie:%20injected=1",   "/tag/news%0d%0aX-Injected:%201",
      "/article/e1%0aX-Injected:%201",      "/css/site.css%0d%0aX-Injected:%201",
      "/?q=%0d%0aX-Injected:%201",          "/tag/news?x=%0d%0aSet-Cookie:%20injected=1",
      "/%0d%0a%0d%0a<html>injected</html>",
  };
  for (const char* target : targets) {
    auto r = rawGet(target);
    ASSERT_TRUE(r.has_value()) << target;
    // Some targets are existing pages with an odd query and others name nothing, so either status
    // is fine; what matters is the headers.
    EXPECT_TRUE(r->status == 200 || r->status == 404) << target << " -> " << r->status;
    EXPECT_FALSE(r->has("Set-Cookie")) << target;
    EXPECT_FALSE(r->has("X-Injected")) << target;
    // Also catches input that stayed inside the value of a legitimate header. Lower case makes
    // "X-Injected" and "injected" one search.
    for (const auto& [name, value] : r->headers) {
      EXPECT_EQ(base::ascii::lower(value).find("injected"), std::string::npos) << target << ": " << name;
    }
  }
  expectStillServing("encoded line breaks");
}

TEST_F(HostileInput, RawLineBreaksInsideARequestLineAreBadRequests) {
  // A bare CR, a bare LF and a full CR LF in the middle of the target. The last one really ends
  // the request line, leaving "GET /?q=" without a version.
  const char* lines[] = {
      "GET /a\rSet-Cookie: injected=1 HTTP/1.1\r\n",
      "GET /a\nSet-Cookie: injected=1 HTTP/1.1\r\n",
      "GET /?q=\r\nSet-Cookie: injected=1 HTTP/1.1\r\n",
  };
  for (const char* line : lines) {
    bool closed = false;
    auto r = raw(std::string(line) + "Host: 127.0.0.1\r\n\r\n", &closed);
    ASSERT_TRUE(r.has_value()) << line;
    EXPECT_EQ(r->status, 400) << line;
    EXPECT_FALSE(r->has("Set-Cookie")) << line;
    // After an unreadable request line nobody can tell where the next request starts, so the
    // connection must not be reused.
    EXPECT_TRUE(closed) << line;
  }
  expectStillServing("raw line breaks");
}

TEST_F(HostileInput, AdminRedirectsNeverCarryTheInput) {
  const std::string auth = basicAuth("admin", "s3cret:pw");
  // Line breaks in the url and in the name, then a url that looks like another host, first as
  // "//host" and then in full. Any of these would show in Location if the redirect were built from
  // the form.
  const std::vector<std::string> bodies = {
      "tag=a&url=inj%0d%0aSet-Cookie:%20injected=1",
      "tag=a%0d%0aLocation:%20http://evil.example/&url=evil",
      "tag=b&url=%2F%2Fevil.example",
      "tag=c&url=http://evil.example/",
  };
  for (const std::string& body : bodies) {
    Request req;
    req.method = "POST";
    req.target = "/admin/tag/add";
    req.headers = {{"Authorization", auth}, {"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = body;
    auto r = fetch(port, req);
    ASSERT_TRUE(r.has_value()) << body;
    // Whether a given url is accepted is not the point here: 302 means stored, 200 means the form
    // is shown again.
    EXPECT_TRUE(r->status == 200 || r->status == 302) << body << " -> " << r->status;
    if (r->status == 302) {
      EXPECT_EQ(r->header("Location"), "/admin/tag") << body;
    }
    // The only cookie is the fixed notice of a change, never the input.
    auto [first, last] = r->headers.equal_range("set-cookie");
    for (auto it = first; it != last; ++it) {
      EXPECT_EQ(it->second, "admin_notice=tag-added; Max-Age=60; Path=/admin; HttpOnly; SameSite=Strict") << body;
    }
    // Exactly one cookie and one Location after a stored tag, and neither when the form comes
    // back.
    EXPECT_EQ(std::distance(first, last), r->status == 302 ? 1 : 0) << body;
    EXPECT_EQ(r->headers.count("location"), r->status == 302 ? 1u : 0u) << body;
  }
  // The edit address is given a foreign "next" in its query; the redirect must still lead to the
  // tag list.
  auto edit = fetch(port, Request{"POST",
                                  "/admin/tag/edit/1?next=//evil.example",
                                  {{"Authorization", auth}, {"Content-Type", "application/x-www-form-urlencoded"}},
                                  "tag=Новости&url=news"});
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->status, 302);
  EXPECT_EQ(edit->header("Location"), "/admin/tag");
  expectStillServing("admin posts");
}

TEST_F(HostileInput, UnreadableAdminFormsAreBadRequests) {
  const std::string auth = basicAuth("admin", "s3cret:pw");
  // Each body breaks in its own format: a cut or non-hex percent code, an id that is no number or,
  // with 20 digits, too large for 64 bits, a list where JSON should hold text, unfinished JSON,
  // XML with a DOCTYPE, and a multipart body without its closing boundary.
  const std::pair<std::string, std::string> bodies[] = {
      {"application/x-www-form-urlencoded", "tag=%"},
      {"application/x-www-form-urlencoded", "tag=%G0&url=x"},
      {"application/x-www-form-urlencoded", "id=abc"},
      {"application/x-www-form-urlencoded", "id=99999999999999999999"},
      {"application/json", "{\"Tag\": [1]}"},
      {"application/json", "[1, 2"},
      {"application/xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><TagForm/>"},
      {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"tag\"\r\n"},
  };
  for (const auto& [type, body] : bodies) {
    auto r = fetch(port, Request{"POST", "/admin/tag/add", {{"Authorization", auth}, {"Content-Type", type}}, body});
    ASSERT_TRUE(r.has_value()) << body;
    EXPECT_EQ(r->status, 400) << type << " | " << body;
    EXPECT_NE(r->body.find("Внутренняя ошибка"), std::string::npos) << body;
  }
  // Only the fixture's tag is left, so no half-read form was stored.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tag"), "1");
  expectStillServing("unreadable admin forms");
}

TEST_F(HostileInput, ForgedAdminPostsAreRefused) {
  // A page on another site posts a form to the admin area: the browser sends
  // the owner's saved login along, and names the page in Referer or Origin.
  const std::string auth = basicAuth("admin", "s3cret:pw");
  const std::map<std::string, std::string> forged[] = {
      {{"Referer", "http://evil.example/prize.html"}},
      {{"Referer", "https://127.0.0.1.evil.example/"}},
      {{"Referer", "http://evil.example/?http://127.0.0.1/"}},
      {{"Origin", "http://evil.example"}, {"Referer", "http://127.0.0.1/admin"}},
      {{"Referer", "not a url"}},
  };
  for (const auto& headers : forged) {
    Request req{"POST", "/admin/tag/delete/1", headers, "x=1"};
    // The login is correct, so the 403 can come only from the check of the source.
    req.headers["Authorization"] = auth;
    req.headers["Content-Type"] = "application/x-www-form-urlencoded";
    auto r = fetch(port, req);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 403) << headers.begin()->second;
  }
  // The posts ask to delete tag 1, so the count shows that the refusal came before the deletion.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tag"), "1");
  expectStillServing("forged admin posts");
}

// Several posts of one url arrive together, so two of them may both find it free before either has
// stored it. Exactly one may win; the others must get the ordinary form and not a server error.
TEST_F(HostileInput, ConcurrentAddsOfOneURLStoreOneTagAndFailNone) {
  const std::string auth = basicAuth("admin", "s3cret:pw");
  // The overlap depends on timing, so one round proves little; 15 rounds of 4 posts give it more
  // chances to occur.
  constexpr int kRounds = 15;
  constexpr int kPosters = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::string body = "tag=race&url=race-" + std::to_string(round);
    // One slot per thread: each writes only its own element, so no lock is needed.
    std::vector<int> statuses(kPosters, 0);
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
      // The index is captured by value because the loop changes it while the threads run. The
      // other captures are references, which stay valid because the threads are joined within the
      // round.
      posters.emplace_back([&, i] {
        auto r = fetch(port, Request{"POST",
                                     "/admin/tag/add",
                                     {{"Authorization", auth}, {"Content-Type", "application/x-www-form-urlencoded"}},
                                     body});
        statuses[i] = r ? r->status : -1;
      });
    }
    // The results may be read only after every thread has finished.
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 302), 1) << body;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kPosters - 1) << body << ": the others see the form";
  }
  // One tag from the fixture and one per round: 1 + 15 = 16.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tag"), std::to_string(1 + kRounds));
}

TEST_F(HostileInput, OversizeAndMalformedRequestsAreAnsweredClosedAndSurvived) {
  const std::string host = "Host: 127.0.0.1\r\n";
  // Each case holds raw bytes, as many of them could not be built as a proper request. The 5 GB
  // case sends only three bytes, so its 413 has to come from the declared length alone. The
  // garbage string is given its length, 17, because it contains zero bytes and would otherwise end
  // at the first.
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<int> statuses;  // any of these
  } cases[] = {
      {"5 MiB body",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 5242880\r\n\r\n" + std::string(5242880, 'a'),
       {413}},
      {"declared 5 GB body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 5000000000\r\n\r\nabc", {413}},
      {"8 KB header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(8192, 'b') + "\r\n\r\n", {431}},
      {"8 KB target", "GET /" + std::string(8192, 'p') + " HTTP/1.1\r\n" + host + "\r\n", {431}},
      {"garbage bytes", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\xff\xfe\r\n\r\n", 17), {400}},
      {"HTTP/0.9 request line", "GET /\r\n\r\n", {400}},
      {"unknown version", "GET / HTTP/7.2\r\n" + host + "\r\n", {400}},
      {"absurd Content-Length",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n",
       {400, 413}},
      {"negative Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", {400}},
      {"two Content-Lengths",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       {400}},
      {"header without a colon", "GET / HTTP/1.1\r\n" + host + "no colon here\r\n\r\n", {400}},
      {"bad chunk size", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", {400}},
      // A body whose end cannot be known is refused: read on, it would be
      // taken for a second, smuggled request.
      {"transfer coding other than chunked",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\nGET /smuggled HTTP/1.1\r\n" + host + "\r\n",
       {400}},
      {"chunked not last", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", {400}},
      // Routed for one host and checked for another, a request could pass a
      // front proxy's rules: HTTP/1.1 names exactly one host.
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", {400}},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", {400}},
      // Lone LF line ends may be read leniently or refused, but never hang.
      {"lone LF line ends", "GET / HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n", {200, 400}},
  };
  for (const Case& c : cases) {
    bool closed = false;
    auto r = raw(c.bytes, &closed);
    ASSERT_TRUE(r.has_value()) << c.label;
    EXPECT_TRUE(std::find(c.statuses.begin(), c.statuses.end(), r->status) != c.statuses.end())
        << c.label << " -> " << r->status;
    EXPECT_TRUE(closed) << c.label << ": the connection stays open";
    // These headers must be there even when the request could not be parsed, so error answers may
    // not bypass the place that adds them.
    EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff") << c.label;
    EXPECT_EQ(r->header("X-Frame-Options"), "DENY") << c.label;
    // Too large a body has a text of its own; the other refusals share the general error page. The
    // lone LF case may end in 200 and is then not searched for either.
    if (r->status == 413) {
      EXPECT_NE(r->body.find("Слишком большой запрос"), std::string::npos) << c.label;
    } else if (r->status != 200) {
      EXPECT_NE(r->body.find("Внутренняя ошибка"), std::string::npos) << c.label;
    }
    // Run after each case rather than once at the end, so a failure names the request that caused
    // it.
    expectStillServing(c.label);
  }
}

TEST_F(HostileInput, AConnectionThatLeavesMidRequestHarmsNoOne) {
  // The client leaves at three different stages: inside a header, inside a body of which 1000
  // bytes were promised, and in the middle of the method name.
  const std::string partial[] = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ",
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nonly a little",
      "GE",
  };
  for (const std::string& bytes : partial) {
    {
      // The inner block closes the connection before the check below, without reading an answer,
      // so the server meets the end of input while it still waits for more.
      HttpConnection conn(port);
      ASSERT_TRUE(conn.connected());
      conn.sendRaw(bytes);
    }
    expectStillServing("a client leaving after \"" + bytes.substr(0, 20) + "\"");
  }
}

}  // namespace
