// The admin's "download the blog" button: the archive `velbrook export`
// writes, served to the logged-in owner only.

#include <gtest/gtest.h>

#include <string>

#include "blog_test.hpp"
#include "http_client.hpp"

namespace {

using namespace testing_support;

// The draft keeps rendered HTML in text and Markdown in text_source, so finding "## Два" in the
// archive shows that the export takes the source.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, text_format, text_source, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая', NULL, NULL, '<p>один</p>', 'html', NULL, 1),
 (2, 'draft', '2024-07-01 10:00:00', 'Черновик', NULL, NULL, '<h2>Два</h2>', 'markdown', '## Два', 0);
)sql";

class SiteExport : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    // A skip or failed ASSERT in prepareDatabase returns only from that function. Without this
    // check startServer would go on to use a null db.
    if (IsSkipped() || HasFatalFailure()) return;
    startServer();
  }

  Response get(const std::string& target, bool login) {
    Request req;
    req.target = target;
    if (login) req.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
    // No answer becomes a default Response, so callers never unwrap an empty optional.
    return fetch(port, req).value_or(Response{});
  }
};

TEST_F(SiteExport, TheOwnerDownloadsTheWholeBlogAsOneArchive) {
  Response r = get("/admin/export", true);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 500);
  EXPECT_EQ(r.header("Content-Type"), "application/gzip");
  EXPECT_TRUE(r.header("Content-Disposition").starts_with("attachment; filename=\"velbrook-"))
      << r.header("Content-Disposition");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  // Tar stores names and contents uncompressed, so plain substring searches work on it. Damaged
  // gzip data gives "", which fails every search below.
  const std::string tar = gunzip(r.body);
  for (const char* part :
       {"config.toml", "content/posts/first.html", "<p>один</p>", "content/posts/draft.md", "draft: true", "## Два"}) {
    EXPECT_NE(tar.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(get("/admin/export", false).status, 401) << "the archive is the owner's alone";
}

}  // namespace
