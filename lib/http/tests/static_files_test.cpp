// The static-file service in the chain it stands in: routes ahead of it, the
// cross-origin and recovery steps behind it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "http/server.hpp"
#include "raw_client.hpp"
#include "static_files.hpp"

namespace http {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;
using testing::Request;
using testing::RoundTrip;

// Makes any missing parent directories first, so callers can name nested files directly. An
// existing file is replaced, which the caching test relies on. The temporary stream closes at the
// end of its statement, so the contents have been handed to the file system before a request asks
// for them.
void WriteFile(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

const std::string kSecret = "top secret";

// Each test gets its own directory tree and its own running server, so files rewritten or misses
// remembered in one test cannot affect another. Tests talk to the server only over a socket on
// port, and change files under base while it runs.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep trees apart when several tests run at once in separate
    // processes.
    base = fs::temp_directory_path() / ("http-static-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a tree with the same name.
    fs::remove_all(base);
    const fs::path web = base / "web";
    // Lies beside the served directory, not in it, so "/../secret.txt" would name it if a path
    // could climb out of the root.
    WriteFile(base / "secret.txt", kSecret);
    WriteFile(web / "style.css", "body { color: red; }");
    WriteFile(web / "index.html", "<p>static index</p>");
    WriteFile(web / "docs" / "index.html", "<h1>docs</h1>");
    fs::create_directories(web / "empty");
    // No extension, so the type has to come from the contents; the blanks before the doctype check
    // that leading white space is skipped.
    WriteFile(web / "page", "  \n<!DOCTYPE html><html><body>x</body></html>");
    WriteFile(web / "notes", "just some words\n");
    // The explicit length keeps the zero byte and what follows it. Built from the literal alone,
    // the string would stop after three bytes.
    WriteFile(web / "blob", std::string("\x01\x02\x03\x00zz", 6));
    WriteFile(web / "picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    WriteFile(web / "app.mjs", "export {};");
    WriteFile(web / "data.json", "{}");
    // The upper-case extension checks that types are looked up without regard to case.
    WriteFile(web / "font.WOFF2", "wOF2");

    server = std::make_unique<Server>(ServerSettings{});
    server->get("/", [](RequestContext& ctx) -> base::Status {
      ctx.send("main page", "text/html; charset=utf-8");
      return {};
    });
    // Sets a Vary value and hands the request on, so the cross-origin step meets a header that is
    // already there.
    server->use("/vary", [](RequestContext& ctx) -> base::Status {
      ctx.setHeader("Vary", "origin");
      return ctx.next();
    });
    // Run from elsewhere to show the root was made absolute at registration.
    const fs::path previous = fs::current_path();
    fs::current_path(base);
    server->staticFiles("/", "web");
    // The working directory belongs to the whole process, so it is put back at once. From here on
    // "web" no longer resolves from it, yet requests must still find the files.
    fs::current_path(previous);
    // Order matters from here: these steps see only requests that the routes and files passed on.
    // The panic step must come after recover, which can catch only what is thrown further down the
    // chain.
    server->use("", cors());
    server->use("", recover());
    server->use("/panic", [](RequestContext& ctx) -> base::Status {
      // An int is not a std::exception, so it exercises a different catch path from the
      // runtime_error below.
      if (ctx.path() == "/panic/int") throw 42;
      throw std::runtime_error("boom");
    });
    // Port 0 lets the system pick a free port. A failed start leaves port at 0, and the tests then
    // fail on their first round trip.
    port = server->start("127.0.0.1:0").value_or(0);
  }
  void TearDown() override {
    // The server goes first, so no request is being served while its files are deleted.
    server.reset();
    fs::remove_all(base);
  }

  fs::path base;
  std::unique_ptr<Server> server;
  unsigned short port = 0;
};

TEST_F(StaticFilesTest, ServesFilesWithTypeAndValidation) {
  auto css = RoundTrip(port, Request("GET", "/style.css"));
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->body, "body { color: red; }");
  EXPECT_EQ(css->header("Content-Type"), "text/css; charset=utf-8");
  const std::string lastModified = css->header("Last-Modified");
  EXPECT_TRUE(lastModified.ends_with(" GMT")) << lastModified;
  EXPECT_EQ(css->header("Cache-Control"), "public, max-age=300");
  // The missing cross-origin headers show that a served file ends the chain before that step runs.
  for (std::string absent : {"Access-Control-Allow-Origin", "Vary", "Accept-Ranges", "ETag"}) {
    EXPECT_FALSE(css->has(absent)) << absent;
  }

  // Sends back the very date the server gave, so the file counts as unchanged and no body is sent.
  auto unchanged = RoundTrip(port, Request("GET", "/style.css", "If-Modified-Since: " + lastModified + "\r\n"));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_EQ(unchanged->body, "");

  // A date in the future is ignored: the client cannot have seen the file then.
  auto future = RoundTrip(port, Request("GET", "/style.css", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n"));
  ASSERT_TRUE(future);
  EXPECT_EQ(future->status, 200);
  EXPECT_EQ(future->body, "body { color: red; }");

  auto older = RoundTrip(port, Request("GET", "/style.css", "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n"));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->status, 200);

  // Ranges are not honoured: instead of the 11 bytes asked for, the whole file comes back with
  // status 200.
  auto ranged = RoundTrip(port, Request("GET", "/style.css", "Range: bytes=0-10\r\n"));
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 200);
  EXPECT_EQ(ranged->body, "body { color: red; }");

  auto head = RoundTrip(port, Request("HEAD", "/style.css"), true);
  ASSERT_TRUE(head);
  // The length of the body a GET would carry: "body { color: red; }" is 20 characters.
  EXPECT_EQ(head->header("Content-Length"), "20");
}

TEST_F(StaticFilesTest, VersionedUrlsMayBeKeptForAYear) {
  // A non-empty "v" parameter, anywhere in the query, earns the long lifetime of 365 * 86400 =
  // 31536000 seconds. An empty "v" or a longer name such as "version" keeps the 300 seconds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/style.css?v=3", "public, max-age=31536000, immutable"},
      {"/style.css?x=1&v=abc", "public, max-age=31536000, immutable"},
      {"/style.css", "public, max-age=300"},
      {"/style.css?v=", "public, max-age=300"},
      {"/style.css?version=3", "public, max-age=300"},
  };
  for (const auto& [target, expected] : cases) {
    auto got = RoundTrip(port, Request("GET", target));
    ASSERT_TRUE(got) << target;
    EXPECT_EQ(got->header("Cache-Control"), expected) << target;
    ASSERT_TRUE(got->has("Last-Modified")) << target;
    auto revalidated =
        RoundTrip(port, Request("GET", target, "If-Modified-Since: " + got->header("Last-Modified") + "\r\n"));
    ASSERT_TRUE(revalidated) << target;
    EXPECT_EQ(revalidated->status, 304) << target;
    // A 304 must repeat the lifetime, since clients refresh their stored copy from its headers.
    EXPECT_EQ(revalidated->header("Cache-Control"), expected) << target;
  }
}

TEST_F(StaticFilesTest, PicksContentTypesByExtensionOrContents) {
  // The first four names have no extension and are judged by their contents; the rest go by
  // extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/page", "text/html; charset=utf-8"},
      {"/notes", "text/plain; charset=utf-8"},
      {"/blob", "application/octet-stream"},
      {"/picture", "image/png"},
      {"/app.mjs", "text/javascript; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/font.WOFF2", "font/woff2"},
  };
  for (const auto& [target, type] : cases) {
    SCOPED_TRACE(target);
    auto response = RoundTrip(port, Request("GET", target));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type"), type);
  }
}

TEST_F(StaticFilesTest, DirectoriesServeTheirIndexOrPassOn) {
  auto docs = RoundTrip(port, Request("GET", "/docs"));
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->body, "<h1>docs</h1>");

  // A directory without an index is no answer, so the request runs on to the end of the chain,
  // which writes the 404.
  auto empty = RoundTrip(port, Request("GET", "/empty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 404);
  EXPECT_EQ(empty->body, "Cannot GET /empty");

  // The route stands ahead of the file, so "/" is never the static index.
  auto main = RoundTrip(port, Request("GET", "/"));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->body, "main page");
}

// Escapes are decoded; a "%" that starts none, and "+", stand for themselves.
TEST_F(StaticFilesTest, FindsNamesAsTheirEscapesSpellThem) {
  WriteFile(base / "web" / "100% a+b.txt", "odd name");
  // In "%%20" the first "%" is followed by "%2", which is not a hex pair, so it stays; "%20" then
  // gives the space. "%2b" gives "+", so all three targets name the same file.
  for (std::string target : {"/100%25%20a+b.txt", "/100%%20a+b.txt", "/100%%20a%2bb.txt"}) {
    auto response = RoundTrip(port, Request("GET", target));
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->body, "odd name") << target;
  }
  // Here a space stands where the name has "+". The miss shows that the two are not
  // interchangeable in a path.
  EXPECT_EQ(RoundTrip(port, Request("GET", "/100%25%20a%20b.txt"))->status, 404);
}

TEST_F(StaticFilesTest, NeverLeavesTheRoot) {
  // Covers plain and escaped dots, escaped slashes and backslashes, a doubled slash, and climbing
  // out from a subdirectory. Each must end as an ordinary miss.
  for (std::string target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/docs/..%2f..%2fsecret.txt",
        "/..%5csecret.txt", "//../secret.txt", "/docs/../../secret.txt"}) {
    SCOPED_TRACE(target);
    auto response = RoundTrip(port, Request("GET", target));
    ASSERT_TRUE(response);
    EXPECT_NE(response->body, kSecret);
    EXPECT_EQ(response->status, 404);
  }
  // C file functions end a name at a zero byte, so this could open style.css under a name ending
  // in ".png". It is refused outright rather than treated as a miss.
  auto nul = RoundTrip(port, Request("GET", "/style.css%00.png"));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->status, 400);
  EXPECT_EQ(nul->body, "Are you a hacker?");
  EXPECT_EQ(nul->header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(StaticFilesTest, ReusesOpenedFiles) {
  // This first request makes the server remember the file; the rewrite below must then go
  // unnoticed.
  ASSERT_EQ(RoundTrip(port, Request("GET", "/notes"))->body, "just some words\n");
  WriteFile(base / "web" / "notes", "changed");
  EXPECT_EQ(RoundTrip(port, Request("GET", "/notes"))->body, "just some words\n");

  // A path found missing is remembered like a file...
  ASSERT_EQ(RoundTrip(port, Request("GET", "/later"))->status, 404);
  WriteFile(base / "web" / "later", "now here");
  EXPECT_EQ(RoundTrip(port, Request("GET", "/later"))->status, 404);
  // ...but only so many of them: past the bound a miss is looked up anew.
  RawClient client(port);
  // Each name is new, because a repeated one would take no further place. "/later" already holds
  // one, so the loop is sure to fill the bound. One connection serves all the requests.
  for (std::size_t i = 0; i < detail::StaticFiles::kMaxMisses; ++i) {
    ASSERT_TRUE(client.send(Request("GET", "/missing-" + std::to_string(i))));
    ASSERT_EQ(client.read()->status, 404);
  }
  // With the bound reached this miss is not stored, so the file created next is found at once.
  ASSERT_EQ(RoundTrip(port, Request("GET", "/later-still"))->status, 404);
  WriteFile(base / "web" / "later-still", "here too");
  EXPECT_EQ(RoundTrip(port, Request("GET", "/later-still"))->body, "here too");
}

TEST_F(StaticFilesTest, FileThatIsThereButCannotBeReadIsAnErrorNotAMiss) {
  // A symbolic link loop cannot be opened, not even by root.
  const fs::path web = base / "web";
  // Relative link targets resolve from the link's own directory, so the two links point at each
  // other and opening either one fails.
  fs::create_symlink("loop-b", web / "loop-a");
  fs::create_symlink("loop-a", web / "loop-b");
  fs::create_symlink("nowhere", web / "dangling");
  auto broken = RoundTrip(port, Request("GET", "/loop-a"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);  // the error reached the end of the chain as a failure
  EXPECT_NE(broken->body.find("loop-a"), std::string::npos) << broken->body;
  EXPECT_FALSE(broken->has("Access-Control-Allow-Origin"));  // not passed on to the steps behind

  // A link to nothing is simply absent.
  auto dangling = RoundTrip(port, Request("GET", "/dangling"));
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->status, 404);
  // Common file systems allow 255 bytes in a name. Opening this one fails with an error other than
  // "not found", but no such file can exist, so it counts as a miss.
  auto tooLong = RoundTrip(port, Request("GET", "/" + std::string(300, 'a')));
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->status, 404);
}

TEST_F(StaticFilesTest, CrossOriginHeadersOnlyOnWhatNothingElseAnswered) {
  auto missing = RoundTrip(port, Request("GET", "/nope.css"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(missing->header("Vary"), "Origin");
  // The type may be absent, but if it is sent it must be plain text.
  EXPECT_FALSE(missing->has("Content-Type") && missing->header("Content-Type") != "text/plain; charset=utf-8");

  // The route on "/" answers GET only, so this OPTIONS request gets as far as the cross-origin
  // step, which answers it itself and echoes the requested header names.
  auto preflight =
      RoundTrip(port, Request("OPTIONS", "/", "Origin: http://a.test\r\nAccess-Control-Request-Headers: X-A\r\n"));
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->header("Access-Control-Allow-Headers"), "X-A");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(preflight->header("Vary"), "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  EXPECT_FALSE(preflight->has("Access-Control-Max-Age"));
  EXPECT_FALSE(preflight->has("Content-Length"));

  // With no requested header names there is nothing to echo, so the header is left out.
  auto bare = RoundTrip(port, Request("OPTIONS", "/x"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->has("Access-Control-Allow-Headers"));

  auto varied = RoundTrip(port, Request("GET", "/vary"));
  ASSERT_TRUE(varied);
  // The value set earlier in the chain already covers Origin when case is ignored, so nothing is
  // appended.
  EXPECT_EQ(varied->header("Vary"), "origin");

  auto page = RoundTrip(port, Request("GET", "/"));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has("Access-Control-Allow-Origin"));
}

TEST_F(StaticFilesTest, RecoverTurnsFaultsBehindItIntoErrors) {
  // Any path under "/panic" other than "/panic/int" throws the runtime_error, whose message
  // becomes the body.
  auto exception = RoundTrip(port, Request("GET", "/panic/now"));
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->status, 500);
  EXPECT_EQ(exception->body, "boom");

  auto integer = RoundTrip(port, Request("GET", "/panic/int"));
  ASSERT_TRUE(integer);
  EXPECT_EQ(integer->body, "42");
}

// A step guards "/admin" on the raw path; the files below web/admin must not
// be reachable by any other spelling of their path.
TEST(GuardedStaticFiles, FilesBelowAGuardedPrefixNeedTheGuardedSpelling) {
  const fs::path web = fs::temp_directory_path() / ("http-guarded-" + std::to_string(::getpid()));
  fs::remove_all(web);
  WriteFile(web / "admin" / "x", "admin file");
  // Needs a case-sensitive file system; on one that folds case this would overwrite the file
  // written just above.
  WriteFile(web / "ADMIN" / "x", "upper file");
  WriteFile(web / "public.css", "public");

  auto server = std::make_unique<Server>(ServerSettings{});
  // Without the right header it answers 401 and does not call next(), so the file service is never
  // reached.
  server->use("/admin", [](RequestContext& ctx) -> base::Status {
    if (ctx.header("Authorization") == "let me in") return ctx.next();
    ctx.status(401);
    ctx.send("Unauthorized", "text/plain");
    return {};
  });
  // The service decodes and tidies paths after the guard has matched the raw one. Naming the
  // prefix here makes it refuse a file below it unless the raw path shows that prefix too:
  // "/%61dmin/x" decodes to "/admin/x" but slips past the guard, so it gets 404.
  server->staticFiles("/", web.string(), StaticOptions{.guardedPrefixes = {"/admin/"}});
  const unsigned short port = server->start("127.0.0.1:0").value_or(0);

  struct Case {
    std::string target;
    bool login;
    int status;
    std::string body;  // checked when status is 200
  };
  // The 404 rows with a login matter most: valid credentials do not help, so the refusal depends
  // on the spelling alone.
  const std::vector<Case> cases = {
      {"/admin/x", true, 200, "admin file"},
      {"/admin/x", false, 401, ""},
      // The check folds, so this spelling meets it; the disk does not fold.
      {"/ADMIN/x", true, 200, "upper file"},
      {"/ADMIN/x", false, 401, ""},
      // Spellings that name admin/x (or ADMIN/x) but pass by the check.
      {"/%61dmin/x", true, 404, ""},
      {"//admin/x", true, 404, ""},
      {"/./admin/x", true, 404, ""},
      {"/a/../admin/x", true, 404, ""},
      {"/%41DMIN/x", true, 404, ""},
      {"/%61dmin/x", false, 404, ""},
      {"//admin/x", false, 404, ""},
      {"/./admin/x", false, 404, ""},
      {"/a/../admin/x", false, 404, ""},
      // Unguarded files keep every spelling.
      {"/public.css", false, 200, "public"},
      {"/%70ublic.css", false, 200, "public"},
      {"/a/../public.css", false, 200, "public"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + (c.login ? " with login" : " without login"));
    auto response = RoundTrip(port, Request("GET", c.target, c.login ? "Authorization: let me in\r\n" : ""));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response->body, c.body);
    }
  }
  server.reset();
  fs::remove_all(web);
}

}  // namespace
}  // namespace http
