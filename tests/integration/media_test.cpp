// Uploaded pictures served back over real sockets: /media/<name> from the
// database, with their type and caching headers.

#include <gtest/gtest.h>

#include <string>

#include "blog_test.hpp"
#include "http_client.hpp"

namespace {

using namespace testing_support;

// A real 1x1 PNG (68 bytes), written into the table as a hex literal.
constexpr const char* kPngHex =
    "89504E470D0A1A0A0000000D4948445200000001000000010806000000"
    "1F15C4890000000D49444154789C6360000000000200015E2A8F5B0000000049454E44AE426082";
constexpr const char* kPngName = "57c6e790148c7bd7a9fdaf321d47c6f7.png";

std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

class MediaSite : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase("SELECT 1");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db->exec(std::string("INSERT INTO media (name, type, bytes, created_at) VALUES ('") + kPngName +
                         "', 'image/png', X'" + kPngHex + "', '2024-05-07 10:00:00')"))
        << db->error();
  }

  Response call(const std::string& method, const std::string& target, std::map<std::string, std::string> headers = {}) {
    Request req;
    req.method = method;
    req.target = target;
    req.headers = std::move(headers);
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    return r.value_or(Response{});
  }
};

TEST_F(MediaSite, ServesTheStoredBytesWithTheirTypeAndLongCaching) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  auto r = call("GET", std::string("/media/") + kPngName);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/png");
  EXPECT_TRUE(r.body == fromHex(kPngHex)) << "bytes differ, " << r.body.size() << " received";
  EXPECT_EQ(r.header("Last-Modified"), "Tue, 07 May 2024 10:00:00 GMT");
  EXPECT_EQ(r.header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(r.has("Access-Control-Allow-Origin"));

  auto head = call("HEAD", std::string("/media/") + kPngName);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "68");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(MediaSite, AnswersNotModifiedForADateNotOlder) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const std::string target = std::string("/media/") + kPngName;
  const struct {
    const char* since;
    int status;
  } cases[] = {
      {"Tue, 07 May 2024 10:00:00 GMT", 304},
      {"Wed, 08 May 2024 10:00:00 GMT", 304},
      {"Tue, 07 May 2024 09:59:59 GMT", 200},
      {"not a date", 200},
  };
  for (const auto& c : cases) {
    auto r = call("GET", target, {{"If-Modified-Since", c.since}});
    EXPECT_EQ(r.status, c.status) << c.since;
    if (c.status == 304) {
      EXPECT_TRUE(r.body.empty()) << c.since;
      EXPECT_EQ(r.header("Last-Modified"), "Tue, 07 May 2024 10:00:00 GMT");
    }
  }
}

TEST_F(MediaSite, UnknownAndImpossibleNamesAreNotFound) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  for (const char* target : {"/media/00000000000000000000000000000000.png", "/media/..%2Fconfig",
                             "/media/57C6E790148C7BD7A9FDAF321D47C6F7.png", "/media/x.png",
                             "/media/57c6e790148c7bd7a9fdaf321d47c6f7.png.svg",
                             "/media/57c6e790148c7bd7a9fdaf321d47c6f7-.png",
                             "/media/57c6e790148c7bd7a9fdaf321d47c6f7-960.webp"}) {
    auto r = call("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_NE(r.body.find("Страница не найдена"), std::string::npos) << target;
  }
}

// Smaller copies of a picture are rows of their own, named after it.
TEST_F(MediaSite, ServesTheCopiesOfAPicture) {
  ASSERT_TRUE(db->exec("INSERT INTO media (name, type, bytes, created_at) VALUES "
                       "('57c6e790148c7bd7a9fdaf321d47c6f7-480.webp', 'image/webp', 'RIFF', '2024-05-07 10:00:00')"));
  ASSERT_NO_FATAL_FAILURE(startServer());
  auto r = call("GET", "/media/57c6e790148c7bd7a9fdaf321d47c6f7-480.webp");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/webp");
  EXPECT_EQ(r.body, "RIFF");
}

// Served files stay in memory up to the cap: with room they are served after
// their row is gone; with none every request reads the database.
TEST_F(MediaSite, RecentFilesAreKeptWithinTheCap) {
  for (const char* cap : {"32", "0"}) {
    ASSERT_NO_FATAL_FAILURE(startServer(std::string("MEDIA_CACHE_MB=") + cap + "\n"));
    const std::string target = std::string("/media/") + kPngName;
    ASSERT_EQ(call("GET", target).status, 200) << cap;
    ASSERT_TRUE(db->exec("DELETE FROM media"));
    EXPECT_EQ(call("GET", target).status, std::string(cap) == "0" ? 404 : 200) << cap;
    server.reset();
    ASSERT_TRUE(db->exec(std::string("INSERT INTO media (name, type, bytes, created_at) VALUES ('") + kPngName +
                         "', 'image/png', X'" + kPngHex + "', '2024-05-07 10:00:00')"));
  }
}

}  // namespace
