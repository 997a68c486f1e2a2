// The database pool's lanes over real sockets, with a pool of three: one
// connection the admin's, at most one for searches. A lock the test holds on
// the article table keeps the visitors' and the search's connections busy;
// the next visitor and the next search are then told the server is busy
// (503, Retry-After, no failure mail), while the admin and /healthz are
// served as before.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../../lib/smtp/tests/smtp_peer.hpp"
#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', NULL, '<p>Про диск.</p>', NULL, NULL, 1),
 (2, 'second', '2024-05-08 10:00:00', 'Вторая статья', 'анонс', NULL, '<p>Про сеть.</p>', NULL, NULL, 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости');
)sql";

constexpr const char* kPoolSettings =
    "DB_MAX_OPEN=3\nDB_ADMIN_RESERVE=1\nDB_SEARCH_SHARE=1\nDB_WAIT_TIMEOUT=0.3\nCACHE_CHECK_MS=100\n";

class BusyDatabase : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    mail = std::make_unique<smtp_test::SmtpPeer>();
    ASSERT_TRUE(mail->started());
    startServer(std::string(kPoolSettings) +
                mailSettings(mail->port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, "owner@blog.test"));
  }

  // The server goes first: it must not outlive the mail server it talks to.
  void TearDown() override { server.reset(); }

  Response adminGet(const std::string& target) {
    Request req;
    req.target = target;
    req.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(Response{});
  }

  // Waits until `count` statements on this test's database wait for the
  // table lock, so that the pool's connections are surely taken.
  bool waitForLockWaits(int count) {
    for (int i = 0; i < 500; ++i) {
      const std::string waiting = db->scalar(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND STATE LIKE '%lock%' "
          "AND INFO LIKE '%article%' AND ID <> CONNECTION_ID()");
      if (waiting == std::to_string(count)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<smtp_test::SmtpPeer> mail;
};

TEST_F(BusyDatabase, VisitorsBeyondTheirPartAreToldToComeBackWhileTheAdminIsServed) {
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(db->exec("LOCK TABLES article WRITE")) << db->error();
  auto heldArticle = std::async(std::launch::async, [&] { return get(port, "/article/first"); });
  ASSERT_TRUE(waitForLockWaits(1)) << "the visitor's read waits for the lock";
  auto heldSearch = std::async(std::launch::async, [&] { return get(port, "/search?q=%D0%B4%D0%B8%D1%81%D0%BA"); });
  ASSERT_TRUE(waitForLockWaits(2)) << "the search waits for the lock";

  for (const char* target : {"/article/second", "/search?q=%D1%81%D0%B5%D1%82%D1%8C", "/article/none"}) {
    const auto asked = std::chrono::steady_clock::now();
    Response busy = page(target);
    // Held before it is sent, so that clients asking again at once cannot
    // turn the refusals into a flood.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 900ms) << target;
    EXPECT_EQ(busy.status, 503) << target << "\n" << busy.body;
    EXPECT_EQ(busy.header("Retry-After"), "5") << target;
    EXPECT_NE(busy.body.find("Сервер занят"), std::string::npos) << target;
  }

  Response admin = adminGet("/admin/tag");
  EXPECT_EQ(admin.status, 200) << "the admin's reserve:\n" << admin.body;
  EXPECT_NE(admin.body.find("Новости"), std::string::npos);
  std::this_thread::sleep_for(300ms);  // a few readings of the version watch
  EXPECT_EQ(page("/healthz").body, "ok\ndatabase: reachable\n") << "busy visitors are no unreachable database";

  ASSERT_TRUE(db->exec("UNLOCK TABLES")) << db->error();
  auto article = heldArticle.get();
  ASSERT_TRUE(article.has_value());
  EXPECT_EQ(article->status, 200) << "the reads that held the connections finish";
  auto search = heldSearch.get();
  ASSERT_TRUE(search.has_value());
  EXPECT_EQ(search->status, 200);
  EXPECT_EQ(page("/article/second").status, 200) << "and the visitors' part is free again";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(mail->MessageCount(), 0) << "a busy server is no failure to mail about";
}

}  // namespace
