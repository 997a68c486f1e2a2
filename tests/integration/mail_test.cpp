// The failure mail end to end: the built server mails the admin through a
// real mail server on 127.0.0.1 that spools what it receives.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../lib/smtp/tests/smtp_peer.hpp"
#include "blog_test.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;
using smtp_test::SmtpPeer;

// One article with one tag, so the front page and /article/first answer 200 next to the missing
// addresses the tests ask for.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', NULL, '<p>один</p>', NULL, NULL, 1);
INSERT INTO tag (id, url, tag) VALUES (1, 'news', 'Новости');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);
)sql";

constexpr const char* kAdminEmail = "owner@blog.test";

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// The mail server has to run before the web server, because its port goes into the web server's
// settings. Tests then cause failures with send() and look at both ends: `mail` for what arrived
// and `server` for what was logged.
class FailureMail : public BlogTest {
 protected:
  void SetUp() override { prepareDatabase(kFixture); }

  // The options go to the mail server and choose how it misbehaves. The assertions here return
  // only from this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void start(const std::vector<std::string>& peerOptions = {}) {
    mail = std::make_unique<SmtpPeer>(peerOptions);
    ASSERT_TRUE(mail->started());
    startServer(mailSettings(mail->port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, kAdminEmail));
  }

  Response send(const std::string& method, const std::string& target, std::string body = "") {
    Request req;
    req.method = method;
    req.target = target;
    req.body = std::move(body);
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    // A request without an answer is already recorded as a failure above; the empty response lets
    // the caller's checks go on without reading an empty optional.
    return r.value_or(Response{});
  }

  // True also when more mails than asked for have arrived, so tests that need an exact number
  // check MessageCount() as well.
  bool waitForMail(int count) { return mail->MessageCountReaching(count) >= count; }

  // Log lines come from the mail client's thread once a send has ended.
  std::string waitForLogLines(std::size_t count) {
    std::string log;
    // Polls for about five seconds at most (500 times 10 ms). On a timeout the log is returned as
    // it stands, and the caller's check fails showing it.
    for (int i = 0; i < 500; ++i) {
      log = server->err();
      // Counts line ends, not entries: an entry that spans several lines can reach the count by
      // itself.
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log;
  }

  // The server answers requests a moment before its main thread takes over
  // SIGTERM; on a loaded machine a signal sent at once can still end it.
  static void settleSignalHandling() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

  // The server goes first: it must not outlive the mail server it talks to.
  void TearDown() override { server.reset(); }

  // Members of this class are destroyed before those of its base, so without the reset in TearDown
  // the mail server would go before `server`.
  std::unique_ptr<SmtpPeer> mail;
};

// The page shows the visitor a general 500, while the response status and the mail carry the real
// 405.
TEST_F(FailureMail, WrongMethodMailsTheRealCode) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response r = send("POST", "/");
  EXPECT_EQ(r.status, 405);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  EXPECT_TRUE(contains(r.body, "500"));

  ASSERT_TRUE(waitForMail(1));
  EXPECT_EQ(mail->MessageCount(), 1);
  // Matches the whole message, headers and body, so an added or missing line fails. Only the date,
  // the message id and the request number are left open.
  EXPECT_TRUE(std::regex_match(mail->Message(1), std::regex("To: owner@blog\\.test\r\n"
                                                            "From: robot@peer\\.test\r\n"
                                                            "Subject: Ошибка на сайте blog\\.test\r\n"
                                                            "Date: [^\r\n]+ \\+0000\r\n"
                                                            "Message-ID: <[0-9a-f]+@peer\\.test>\r\n"
                                                            "MIME-Version: 1\\.0\r\n"
                                                            "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                                                            "Content-Transfer-Encoding: 8bit\r\n"
                                                            "\r\n"
                                                            "Код: 405\r\n"
                                                            "Текст: Method Not Allowed\r\n"
                                                            "Запрос: [0-9a-f]{12} POST /\r\n")))
      << mail->Message(1);
  // The envelope is what was said in the SMTP dialogue, apart from the headers: the sender and the
  // login are both the mail account, and the recipient is the admin.
  auto envelope = mail->Envelope(1);
  EXPECT_EQ(envelope["from"], std::vector<std::string>{smtp_test::kPeerUser});
  EXPECT_EQ(envelope["to"], std::vector<std::string>{kAdminEmail});
  EXPECT_EQ(envelope["login"], std::vector<std::string>{smtp_test::kPeerUser});
  EXPECT_EQ(server->err(), "");
}

TEST_F(FailureMail, DatabaseFailureMailsItsText) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Dropped only after the server is up, so that it starts normally and the query for the page is
  // what fails.
  ASSERT_TRUE(db->exec("DROP TABLE article"));
  Response r = send("GET", "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  ASSERT_TRUE(waitForMail(1));
  const std::string message = mail->Message(1);
  EXPECT_TRUE(contains(message, "\r\n\r\nКод: 500\r\nТекст: ")) << message;
  EXPECT_TRUE(contains(message, "article' doesn't exist")) << message;
  EXPECT_FALSE(contains(r.body, "doesn't exist")) << "the visitor never sees the error's text";
  std::smatch shown;
  // The number shown to the visitor is captured here and looked for in the mail below, which
  // proves that a reader's report can be matched to its mail.
  ASSERT_TRUE(std::regex_search(r.body, shown, std::regex("Номер запроса: <code>([0-9a-f]{12})</code>"))) << r.body;
  EXPECT_TRUE(contains(message, "\r\nЗапрос: " + shown[1].str() + " GET /\r\n")) << message;
}

TEST_F(FailureMail, NotFoundSendsNoMail) {
  ASSERT_NO_FATAL_FAILURE(start());
  // An unknown address, an unknown article and an unknown tag, each of which must end in the same
  // page.
  for (const char* target : {"/missing", "/article/missing", "/tag/missing"}) {
    Response r = send("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(contains(r.body, "Страница не найдена")) << target;
  }
  // Mails go out in order, so a later failure's mail being the first proves none came before it.
  send("POST", "/");
  ASSERT_TRUE(waitForMail(1));
  EXPECT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(contains(mail->Message(1), "Код: 405"));
}

// A body over the limit (most often a picture too large to upload) is the
// sender's doing: a page that says so, and no mail.
TEST_F(FailureMail, OversizeBodySendsNoMail) {
  ASSERT_NO_FATAL_FAILURE(start());
  // 4 * 1024 * 1024 + 1 is 4194305 bytes, one more than the 4 MB named on the page.
  Response r = send("POST", "/", std::string(4 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(contains(r.body, "Слишком большой запрос"));
  EXPECT_TRUE(contains(r.body, "Запрос больше 4 МБ"));
  // Mails go out in order: the later failure's being the first shows none came before.
  send("POST", "/");
  ASSERT_TRUE(waitForMail(1));
  EXPECT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(contains(mail->Message(1), "Код: 405"));
}

TEST_F(FailureMail, RefusedMailIsLoggedOnceAndThePageStillComes) {
  ASSERT_NO_FATAL_FAILURE(start({"--refuse-rcpt"}));
  Response r = send("POST", "/");
  EXPECT_EQ(r.status, 405);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  // Waiting for the log line first means the send has ended, so the zero count below is final and
  // not merely early.
  const std::string log = waitForLogLines(1);
  EXPECT_EQ(mail->MessageCount(), 0);
  // A stamped first line with the 550 reply, then any number of further non-empty lines, as a
  // server's reply may run over several.
  const std::regex entry(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 550 [^\n]*(\n[^\n]+)*\n)");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
  // The continuation part of the pattern above would also accept a second stamped entry, so the
  // stamps at line starts are counted separately.
  const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), stamp), std::sregex_iterator()), 1) << log;
}

TEST_F(FailureMail, HangingMailServerHoldsUpNoPage) {
  ASSERT_NO_FATAL_FAILURE(start({"--silent"}));
  // Loaded once before the failures begin, so the timings below measure a page that is already
  // cached.
  ASSERT_EQ(send("GET", "/").status, 200);  // now cached

  // Failing requests whose mails wait on a server that never greets: each page comes at once.
  for (int i = 0; i < 3; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(send("POST", "/").status, 405);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1)) << "the page waited for the mail";
  }
  for (int i = 0; i < 10; ++i) {
    for (const char* target : {"/", "/missing", "/article/first"}) {
      const auto begin = std::chrono::steady_clock::now();
      Response r = send("GET", target);
      const auto took = std::chrono::steady_clock::now() - begin;
      // The 404 pages cause no mail, so this loop adds nothing to the three sends counted at the
      // end.
      EXPECT_EQ(r.status, std::string(target) == "/missing" ? 404 : 200) << target;
      EXPECT_LT(took, std::chrono::seconds(1)) << target;
    }
  }
  EXPECT_EQ(server->err(), "") << "no send has ended yet";

  // Once the mail server goes away, each queued send fails with one log line.
  mail.reset();
  const std::string log = waitForLogLines(3);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(FailureMail, FloodIsMailedUpToTheBurstThenSummarisedOnce) {
  // Set up by hand instead of through start(), because the test adds settings of its own after the
  // common ones.
  mail = std::make_unique<SmtpPeer>();
  ASSERT_TRUE(mail->started());
  startServer(mailSettings(mail->port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, kAdminEmail) +
              "MAIL_BURST=3\nMAIL_INTERVAL=1\n");
  // The first three failures use up the burst and the other 20 - 3 = 17 are only counted. That
  // figure needs all twenty requests to be done before the summary goes out.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(send("POST", "/").status, 405);
  ASSERT_TRUE(waitForMail(4)) << "three single mails and a summary within about a second";
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(contains(mail->Message(n), "\r\n\r\nКод: 405\r\nТекст: Method Not Allowed\r\n"));
  const std::string summary = mail->Message(4);
  EXPECT_TRUE(contains(summary, "Subject: Ошибка на сайте blog.test\r\n")) << summary;
  EXPECT_TRUE(contains(summary, "не отправлено писем: 17.")) << summary;
  EXPECT_TRUE(contains(summary, "Не отправлено: 17\r\nКод: 405\r\nТекст: Method Not Allowed\r\n")) << summary;
  // Longer than the one-second interval, so a second summary would have had time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(mail->MessageCount(), 4);
  EXPECT_EQ(server->err(), "");
}

TEST_F(FailureMail, StopSendsTheQueuedMailsFirst) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send("POST", "/").status, 405);
  settleSignalHandling();
  ASSERT_TRUE(server->signal(SIGTERM));
  const auto status = server->waitExit(10000);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
  // The count is read after the exit, when nothing more can be sent, so five means the stop
  // delivered the whole queue.
  EXPECT_EQ(mail->MessageCount(), 5) << "every mail was out before the process ended";
  EXPECT_TRUE(std::regex_match(server->err(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} stopped\n)")))
      << server->err();
}

// The opposite of the test above: the mails cannot get out, so the stop has to give up on them and
// say how many were left.
TEST_F(FailureMail, StopWaitsForAHangingMailServerOnlyItsLimit) {
  mail = std::make_unique<SmtpPeer>(std::vector<std::string>{"--silent"});
  ASSERT_TRUE(mail->started());
  startServer(mailSettings(mail->port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, kAdminEmail) +
              "MAIL_STOP_TIMEOUT=0.5\n");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(send("POST", "/").status, 405);
  settleSignalHandling();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(server->signal(SIGTERM));
  const auto status = server->waitExit(10000);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
  // Far above the half-second limit, to allow for a loaded machine, yet far below the ten seconds
  // waitExit would grant.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  // Giving up on mails still counts as a clean stop with status 0; both mails appear in the one
  // log line.
  EXPECT_TRUE(std::regex_match(
      server->err(),
      std::regex(
          R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} stopped; 2 failure mails not sent within MAIL_STOP_TIMEOUT\n)")))
      << server->err();
}

TEST_F(FailureMail, EmptySiteDomainNamesTheMachine) {
  mail = std::make_unique<SmtpPeer>();
  ASSERT_TRUE(mail->started());
  startServer(mailSettings(mail->port(), smtp_test::kPeerUser, smtp_test::kPeerPassword, kAdminEmail) +
              "SITE_DOMAIN=\n");
  send("POST", "/");
  ASSERT_TRUE(waitForMail(1));
  // Zeroed, and one byte is held back in the call, so the name ends in a null even if gethostname
  // cuts it short.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_TRUE(contains(mail->Message(1), "Subject: Ошибка на сайте " + std::string(host) + "\r\n")) << mail->Message(1);
}

}  // namespace
