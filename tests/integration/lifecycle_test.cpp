// The server's life as the owner meets it: a clean stop on SIGTERM or SIGINT,
// a second signal that ends it at once, and the client time limits taken
// from the settings file.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "blog_test.hpp"
#include "http_client.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'e1', '2024-01-01 10:00:00', 'Первая', 'тизер 1', NULL, '<p>один</p>', NULL, NULL, 1);
)sql";

// Used with regex_match, which must cover the whole text, so a second line or any stray output
// fails the check.
const std::regex kOneLogLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} stopped\n)");

// Each test starts the server itself, because the settings and the signals differ; the fixture
// only fills the database.
class Lifecycle : public BlogTest {
 protected:
  void SetUp() override { prepareDatabase(kFixture); }
};

TEST_F(Lifecycle, TermAndIntStopCleanlyWithOneLogLine) {
  // Each signal gets a process of its own, since the first round ends with the server gone.
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    startServer();
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;
    HttpConnection keptAlive(port);
    keptAlive.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    auto page = keptAlive.read();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    ASSERT_TRUE(server->signal(signalNumber));
    // The connection was answered and left open, so this shows that the stop closes idle clients
    // instead of waiting for them.
    EXPECT_TRUE(keptAlive.closedByPeer(3000));
    const auto status = server->waitExit(5000);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(std::regex_match(server->err(), kOneLogLine)) << server->err();
    EXPECT_EQ(server->out(), "");
  }
}

TEST_F(Lifecycle, SecondSignalEndsTheProcessAtOnce) {
  // 60 seconds is far beyond the waits below, so an exit within them can only come from the second
  // signal.
  startServer("HTTP_STOP_TIMEOUT=60\n");
  if (HasFatalFailure()) return;
  // A request still being sent holds the stop up to its limit.
  HttpConnection halfSent(port);
  halfSent.sendRaw("GET / HTTP/1.1\r\nHost: x");
  // Gives the server time to take in the unfinished request, which is what holds up the stop.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(server->signal(SIGTERM));
  EXPECT_FALSE(server->waitExit(500).has_value()) << "the stop did not wait";
  ASSERT_TRUE(server->signal(SIGINT));
  const auto status = server->waitExit(2000);
  ASSERT_TRUE(status.has_value()) << "the second signal did not end it";
  // SIGINT is 2 on Linux, so 130; SIGTERM would give 143, which tells the two signals apart.
  EXPECT_EQ(*status, 128 + SIGINT);
}

TEST_F(Lifecycle, ClientTimeLimitsComeFromTheSettings) {
  startServer("HTTP_IDLE_TIMEOUT=1\nHTTP_HEADER_TIMEOUT=1\n");
  if (HasFatalFailure()) return;
  const auto began = std::chrono::steady_clock::now();
  HttpConnection idle(port);
  HttpConnection halfSent(port);
  halfSent.sendRaw("GET / HTTP/1.1\r\nHost: x");
  auto refused = halfSent.read();
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->body.find("Внутренняя ошибка"), std::string::npos);
  EXPECT_EQ(refused->header("connection"), "close");
  EXPECT_TRUE(idle.closedByPeer(3000));
  // Both connections were opened before the first read, so their one-second limits run side by
  // side and not in turn.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  // The process goes on serving.
  auto page = get(port, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(Lifecycle, StaticFileThatCannotBeReadIsAnInternalErrorNotAMiss) {
  const std::filesystem::path web = site.ownWeb();
  // Each link points at the other, so the name exists but opening it fails with a loop error, not
  // with "no such file".
  std::filesystem::create_symlink("loop-b", web / "loop-a");
  std::filesystem::create_symlink("loop-a", web / "loop-b");
  startServer();
  if (HasFatalFailure()) return;
  auto broken = get(port, "/loop-a");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_NE(broken->body.find("Внутренняя ошибка"), std::string::npos);
  auto missing = get(port, "/loop-c");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
