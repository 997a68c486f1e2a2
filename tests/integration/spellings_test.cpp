// One page under many spellings of its address: the server keeps it once and
// answers every spelling from that one entry, and it keeps no more pages
// than its bound, however many addresses are asked for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// Six long published articles (each page well over the 64 KiB from which a
// kept page lives in a file), a short one with a Cyrillic address, two tags.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active)
SELECT n, CONCAT('long-read-', n), '2024-01-01 10:00:00', CONCAT('Длинная ', n), 'тизер', NULL,
       REPEAT('<p>Строка длинной статьи о памяти сервера.</p>', 2500), NULL, NULL, 1
FROM (SELECT 1 AS n UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 UNION SELECT 5 UNION SELECT 6) AS numbers;
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (7, 'заметки-о-linux', '2024-02-01 10:00:00', 'Заметки', 'тизер', NULL, '<p>коротко</p>', NULL, NULL, 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости'), (2, 'новости', 'Новости по-русски');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (7, 2);
)sql";

const std::string kLongRead = "/article/long-read-1";

// `text` with the bytes at the positions set in `mask` percent-encoded, in
// upper or lower case by the next bit.
std::string spelled(std::string_view text, unsigned mask) {
  static constexpr char upper[] = "0123456789ABCDEF";
  static constexpr char lower[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((mask >> (i % 16) & 1U) == 0) {
      out += text[i];
      continue;
    }
    const char* hex = (mask >> 16 & 1U) != 0 ? lower : upper;
    out += {'%', hex[byte >> 4], hex[byte & 15]};
  }
  return out;
}

class Spellings : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    // Kept files go to a directory of this test's own, where they are counted.
    tmp = site.root() / "tmp";
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }

  // The unnamed kept files the server holds open in its temporary directory.
  int keptFiles() const {
    int files = 0;
    const std::filesystem::path fds = "/proc/" + std::to_string(server->pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds)) {
      std::error_code ignored;
      const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
      if (target.starts_with(tmp.string() + "/") && target.ends_with("(deleted)")) ++files;
    }
    return files;
  }

  std::filesystem::path tmp;
};

TEST_F(Spellings, EverySpellingOfAnArticleIsAnsweredFromItsOneKeptPage) {
  startServer();
  if (HasFatalFailure()) return;
  const Response canonical = page(kLongRead);
  ASSERT_EQ(canonical.status, 200);
  ASSERT_GT(canonical.body.size(), 64U * 1024);
  const int filesAfterFirst = keptFiles();
  EXPECT_GE(filesAfterFirst, 1) << "a long page is kept in a file";

  std::vector<std::string> targets{"/ARTICLE/long-read-1", "/article/long-read-1/", "/Article/%6Cong-read-1",
                                   "/article/%6Cong-read-1?utm_source=feed"};
  for (unsigned mask = 1; mask < (1U << 17); mask += 2731) {
    if ((mask & 0x7FF) != 0) targets.push_back("/article/" + spelled("long-read-1", mask));
  }
  for (const std::string& target : targets) {
    const Response r = page(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, canonical.body) << target;
  }
  EXPECT_EQ(keptFiles(), filesAfterFirst) << targets.size() << " spellings kept pages of their own";
}

TEST_F(Spellings, CyrillicAndOtherSpellingsAreAnsweredAsTheirPage) {
  startServer();
  if (HasFatalFailure()) return;
  const std::string article = "/article/" + percentEncode("заметки-о-linux");
  const std::string tag = "/tag/" + percentEncode("новости");
  const Response main = page("/");
  EXPECT_NE(main.body.find("href=\"" + article + "\""), std::string::npos) << "the site's own link is canonical";
  const struct {
    std::string target;
    int status;
    std::string location;
  } cases[] = {
      {article, 200, ""},
      {"/article/" + spelled("заметки-о-linux", 0x1FFFF), 200, ""},  // every byte escaped, in lower case
      {"/article/" + percentEncode("заметки-о-") + "%6C%69nux", 200, ""},
      {tag, 200, ""},
      {"/tag/" + spelled("новости", 0x1FFFF), 200, ""},
      {"/tag/news/feed.xml", 200, ""},
      {"/tag/%6Eews/feed.xml", 200, ""},
      {"/article/%6Eo-such-page", 404, ""},
      // The database ignores trailing spaces: what it finds so is only sent on.
      {"/article/long-read-1%20", 301, kLongRead},
      {"/article/long-read-1%20%20?x=1", 301, kLongRead + "?x=1"},
      {"/tag/news%20/feed.xml", 301, "/tag/news/feed.xml"},
  };
  for (const auto& c : cases) {
    const Response r = page(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("Location"), c.location) << c.target;
  }
}

TEST_F(Spellings, TheCacheKeepsNoMorePagesThanItsBound) {
  const struct {
    const char* settings;
    int most;  // kept files at most
  } cases[] = {
      {"PAGE_CACHE_ENTRIES=2\n", 2},
      // Each long page counts well over 300 KiB with its data.
      {"PAGE_CACHE_MB=1\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    startServer(c.settings);
    if (HasFatalFailure()) return;
    const int before = keptFiles();
    std::string first;
    for (int round = 0; round < 2; ++round) {
      for (int n = 1; n <= 6; ++n) {
        const Response r = page("/article/long-read-" + std::to_string(n));
        ASSERT_EQ(r.status, 200) << n;
        if (n == 1 && round == 0) first = r.body;
        if (n == 1 && round == 1) {
          EXPECT_EQ(r.body, first) << "an evicted page is built again as it was";
        }
      }
    }
    EXPECT_LE(keptFiles() - before, c.most);
    server.reset();
  }
}

}  // namespace
