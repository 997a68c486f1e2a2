// The failure mail end to end: the built server mails the admin through a
// real mail server on 127.0.0.1 that spools what it receives.

#include <gtest/gtest.h>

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

class FailureMail : public BlogTest {
 protected:
  void SetUp() override { prepareDatabase(kFixture); }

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
    return r.value_or(Response{});
  }

  // The server goes first: it must not outlive the mail server it talks to.
  void TearDown() override { server.reset(); }

  std::unique_ptr<SmtpPeer> mail;
};

TEST_F(FailureMail, WrongMethodMailsTheRealCode) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response r = send("POST", "/");
  EXPECT_EQ(r.status, 405);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  EXPECT_TRUE(contains(r.body, "500"));

  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_EQ(mail->Message(1),
            "To: owner@blog.test\r\n"
            "From: robot@peer.test\r\n"
            "Subject: Ошибка на сайте blog.test\r\n"
            "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
            "\r\n"
            "Код: 405\r\n"
            "Текст: Method Not Allowed\r\n");
  auto envelope = mail->Envelope(1);
  EXPECT_EQ(envelope["from"], std::vector<std::string>{smtp_test::kPeerUser});
  EXPECT_EQ(envelope["to"], std::vector<std::string>{kAdminEmail});
  EXPECT_EQ(envelope["login"], std::vector<std::string>{smtp_test::kPeerUser});
  EXPECT_EQ(server->err(), "");
}

TEST_F(FailureMail, DatabaseFailureMailsItsText) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(db->exec("DROP TABLE article"));
  Response r = send("GET", "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  ASSERT_EQ(mail->MessageCount(), 1);
  const std::string message = mail->Message(1);
  EXPECT_TRUE(contains(message, "\r\n\r\nКод: 500\r\nТекст: ")) << message;
  EXPECT_TRUE(contains(message, "article' doesn't exist")) << message;
  EXPECT_FALSE(contains(r.body, "doesn't exist")) << "the visitor never sees the error's text";
}

TEST_F(FailureMail, NotFoundSendsNoMail) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* target : {"/missing", "/article/missing", "/tag/missing"}) {
    Response r = send("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(contains(r.body, "Страница не найдена")) << target;
  }
  // Mail is sent before the page, so a later failure's mail being the first proves none came before it.
  send("POST", "/");
  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(contains(mail->Message(1), "Код: 405"));
}

// A body over the limit (most often a picture too large to upload) is the
// sender's doing: a page that says so, and no mail.
TEST_F(FailureMail, OversizeBodySendsNoMail) {
  ASSERT_NO_FATAL_FAILURE(start());
  Response r = send("POST", "/", std::string(4 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(contains(r.body, "Слишком большой запрос"));
  EXPECT_TRUE(contains(r.body, "Запрос больше 4 МБ"));
  send("POST", "/");
  ASSERT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(contains(mail->Message(1), "Код: 405"));
}

TEST_F(FailureMail, RefusedMailIsLoggedOnceAndThePageStillComes) {
  ASSERT_NO_FATAL_FAILURE(start({"--refuse-rcpt"}));
  Response r = send("POST", "/");
  EXPECT_EQ(r.status, 405);
  EXPECT_TRUE(contains(r.body, "Внутренняя ошибка"));
  EXPECT_EQ(mail->MessageCount(), 0);
  const std::string log = server->err();
  const std::regex entry(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 550 [^\n]*(\n[^\n]+)*\n)");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
  const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), stamp), std::sregex_iterator()), 1) << log;
}

TEST_F(FailureMail, HangingMailDoesNotHoldUpOtherRequests) {
  ASSERT_NO_FATAL_FAILURE(start({"--silent"}));
  ASSERT_EQ(send("GET", "/").status, 200);  // now cached

  // Failing requests whose mail waits on a server that never greets.
  std::vector<std::unique_ptr<HttpConnection>> stuck;
  for (int i = 0; i < 3; ++i) {
    stuck.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(stuck.back()->connected());
    stuck.back()->sendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  for (int i = 0; i < 10; ++i) {
    for (const char* target : {"/", "/missing", "/article/first"}) {
      const auto begin = std::chrono::steady_clock::now();
      Response r = send("GET", target);
      const auto took = std::chrono::steady_clock::now() - begin;
      EXPECT_EQ(r.status, std::string(target) == "/missing" ? 404 : 200) << target;
      EXPECT_LT(took, std::chrono::seconds(1)) << target;
    }
  }
  EXPECT_EQ(server->err(), "") << "no send has ended yet";

  // Once the mail server goes away, each stuck send fails and its page follows.
  mail.reset();
  for (auto& connection : stuck) {
    auto r = connection->read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 405);
  }
  const std::string log = server->err();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

}  // namespace
