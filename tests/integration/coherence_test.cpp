// Two instances of the site over one database: a change made through one
// shows on the other once its site version check has run, and the health
// route tells a load balancer that an instance serves.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', '/img/first.png', '<p>один</p>', 'kw', 'desc', 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);
)sql";

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

class TwoInstances : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startServer(settings()));
    otherPort = freePort();
    other.writeEnv(envFor(otherPort, db->name(), settings()));
    otherServer = std::make_unique<ServerProcess>(other);
    ASSERT_TRUE(otherServer->waitForPort(otherPort)) << otherServer->err();
  }

  // What both instances are started with.
  virtual std::string settings() const { return "CACHE_CHECK_MS=50\n"; }

  std::string body(unsigned short at, const std::string& target) {
    auto r = get(at, target);
    EXPECT_TRUE(r.has_value()) << target;
    if (!r) return "";
    EXPECT_EQ(r->status, 200) << target;
    return r->body;
  }

  // Renames tag 1 through this fixture's own instance.
  void renameTag(const std::string& name) {
    Request req;
    req.method = "POST";
    req.target = "/admin/tag/edit/1";
    req.body = "tag=" + name + "&url=news";
    req.headers = {{"Authorization", basicAuth("admin", "s3cret:pw")},
                   {"Content-Type", "application/x-www-form-urlencoded"}};
    auto r = fetch(port, req);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 302) << r->body;
  }

  // Whether `target` on `at` comes to contain `needle` within `limit`.
  bool showsWithin(unsigned short at, const std::string& target, std::string_view needle,
                   std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (contains(body(at, target), needle)) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  Site other;
  std::unique_ptr<ServerProcess> otherServer;
  unsigned short otherPort = 0;
};

TEST_F(TwoInstances, AChangeThroughOneInstanceShowsOnTheOther) {
  if (IsSkipped()) return;
  // Both instances cache the pages that carry the tag's name.
  for (unsigned short at : {port, otherPort}) {
    ASSERT_TRUE(contains(body(at, "/article/first"), "Новости"));
    ASSERT_TRUE(contains(body(at, "/tag/news"), "Новости"));
  }
  // A change behind both instances' backs (no site version raised) stays
  // unseen: the pages really come from the caches.
  ASSERT_TRUE(db->exec("UPDATE tag SET tag = 'Тайком' WHERE id = 1"));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(contains(body(otherPort, "/article/first"), "Тайком"));

  renameTag("Свежее");
  // The instance that made the change empties its cache at once...
  EXPECT_TRUE(contains(body(port, "/article/first"), "Свежее"));
  // ...the other within its check interval (a generous bound on a busy
  // machine; bench/cluster.sh measures the real delay).
  EXPECT_TRUE(showsWithin(otherPort, "/article/first", "Свежее", 5s));
  EXPECT_TRUE(showsWithin(otherPort, "/tag/news", "Свежее", 5s));
}

TEST_F(TwoInstances, HealthRouteAnswersWithTheDatabasesState) {
  if (IsSkipped()) return;
  auto r = get(otherPort, "/healthz");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok\ndatabase: reachable\n");
  EXPECT_EQ(r->header("Cache-Control"), "no-store");

  // The table the check reads is gone: the instance still serves its cached
  // pages and says the database cannot be read.
  ASSERT_TRUE(contains(body(otherPort, "/"), "Первая статья"));
  ASSERT_TRUE(db->exec("RENAME TABLE site_version TO site_version_away"));
  bool unreachable = false;
  for (int i = 0; i < 200 && !unreachable; ++i) {
    r = get(otherPort, "/healthz");
    unreachable = r && r->body == "ok\ndatabase: unreachable\n";
    if (!unreachable) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(unreachable);
  EXPECT_TRUE(contains(body(otherPort, "/"), "Первая статья"));
  ASSERT_TRUE(db->exec("RENAME TABLE site_version_away TO site_version"));
}

// One instance whose watch reads seldom enough that a page built just after
// its own write is built before the watch's next reading.
class OneWriter : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startServer("CACHE_CHECK_MS=500\n"));
  }
};

TEST_F(OneWriter, ItsOwnWriteEmptiesItsCacheOnceAndAnotherInstancesWriteStillDoes) {
  Request req{
      "POST",
      "/admin/tag/edit/1",
      {{"Authorization", basicAuth("admin", "s3cret:pw")}, {"Content-Type", "application/x-www-form-urlencoded"}},
      "tag=Fresh&url=news"};
  auto written = fetch(port, req);
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(written->status, 302) << written->body;
  ASSERT_TRUE(contains(page("/article/first").body, "Fresh")) << "emptied at once";
  // Behind the instance's back, no version raised: only a flush shows it.
  ASSERT_TRUE(db->exec("UPDATE tag SET tag = 'Тайком' WHERE id = 1"));
  // Past two readings of the version the write raised.
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(contains(page("/article/first").body, "Fresh")) << "the page was built a second time";

  // A version raised elsewhere still empties the cache.
  ASSERT_TRUE(db->exec("UPDATE site_version SET version = version + 1 WHERE id = 1"));
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = contains(page("/article/first").body, "Тайком");
    if (!shown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shown);
}

// Two instances that refuse an address at its fourth failed login, without
// slowing it down first.
class OneLoginBudget : public TwoInstances {
 protected:
  std::string settings() const override {
    return "ADMIN_LOGIN_FREE_FAILURES=10\nADMIN_LOGIN_DELAY_STEP_MS=0\nADMIN_LOGIN_LOCKOUT_FAILURES=4\n";
  }

  int admin(unsigned short at, const std::string& password) {
    Request req;
    req.target = "/admin/";
    req.headers = {{"Authorization", basicAuth("admin", password)}};
    auto r = fetch(at, req);
    return r ? r->status : 0;
  }
};

TEST_F(OneLoginBudget, GuessesSpreadOverTheInstancesMeetOneBudget) {
  // The fourth failure refuses the address on both; the instance that did
  // not count it learns so at its own next failure.
  const int expected[] = {401, 401, 401, 401, 401, 429, 429};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(admin(i % 2 == 0 ? port : otherPort, "guess"), expected[i]) << "guess " << i + 1;
  }
  EXPECT_EQ(admin(port, "s3cret:pw"), 429) << "while refused, even the right password";
  EXPECT_EQ(admin(otherPort, "s3cret:pw"), 429);
  const std::string logs = server->err() + otherServer->err();
  std::size_t refusals = 0;
  for (auto at = logs.find("refused for"); at != std::string::npos; at = logs.find("refused for", at + 1)) ++refusals;
  EXPECT_EQ(refusals, 1u) << "the refusal is one event for the site: " << logs;
}

}  // namespace
