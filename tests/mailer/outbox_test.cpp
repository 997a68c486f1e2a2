// Posted failure mail against the scripted mail server: it returns at once,
// goes out behind the budget, and the stop sends what is left within its limit.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../lib/smtp/tests/smtp_peer.hpp"
#include "services/mailer/mailer.hpp"

namespace mailer {
namespace {

using namespace std::chrono_literals;
using smtp_test::SmtpPeer;
using Clock = std::chrono::steady_clock;

constexpr const char* kSubject = "Ошибка на сайте blog.test";

// The peer's port is read here, so the tests assert started() before they call this. The client's
// one-second settings are well above the 300ms stop limit used below, which lets the timing test
// tell the two waits apart.
std::unique_ptr<Mailer> mailerFor(const SmtpPeer& peer, outboxLimits limits) {
  return std::make_unique<Mailer>("127.0.0.1", peer.port(), smtp_test::kPeerUser, smtp_test::kPeerPassword,
                                  std::make_shared<smtp::Client>(smtp::Settings{1s, 1s}), limits);
}

// A surplus passes as well, so a test that needs an exact number asks MessageCount afterwards.
bool waitForMessages(const SmtpPeer& peer, int count) { return peer.MessageCountReaching(count) >= count; }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(Outbox, PostReturnsAtOnceAndTheStopWaitsOnlyItsLimit) {
  SmtpPeer silent({"--silent"});
  ASSERT_TRUE(silent.started());
  // A peer that never greets keeps the first send in flight for the whole test, so the time taken
  // by Post and Drain is their own and not that of a quick delivery.
  auto m = mailerFor(silent, outboxLimits{.stopTimeout = 300ms});
  const auto begin = Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m->Post("owner@blog.test", kSubject, "Код: 405\r\nТекст: x", ""));
  EXPECT_LT(Clock::now() - begin, 200ms) << "a post waited for the mail server";

  const auto stopping = Clock::now();
  // Drain returns how many mails were left unsent, and the one in flight counts too: 1 sending + 2
  // queued = 3.
  EXPECT_EQ(m->Drain(), 3u) << "the first still waits for a greeting, two behind it";
  const auto took = Clock::now() - stopping;
  // The lower bound shows that the stop really gave the mail its 300ms, with some slack for the
  // clock. The upper one stays below the client's own one second, so a stop that sat out the
  // client's wait would fail.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 900ms);
  EXPECT_FALSE(m->Post("owner@blog.test", kSubject, "late", "")) << "nothing is taken after the stop";
  m.reset();  // ends the send in flight at once
}

TEST(Outbox, BurstMailedOneEachRestSummarisedAtTheStop) {
  SmtpPeer peer;
  ASSERT_TRUE(peer.started());
  // With an hour between refills the budget stays at two mails for the whole test. Posts 3 to 5
  // (405, 405, 500) can then leave only as the summary made at the stop: two of one text and one
  // of the other.
  auto m = mailerFor(peer, outboxLimits{.burst = 2, .interval = 1h});
  int request = 0;
  for (const char* text :
       {"Код: 405\r\nТекст: Method Not Allowed", "Код: 500\r\nТекст: db down", "Код: 405\r\nТекст: Method Not Allowed",
        "Код: 405\r\nТекст: Method Not Allowed", "Код: 500\r\nТекст: db down"}) {
    // Every mail names its own request: the summary still counts the texts together.
    ASSERT_TRUE(m->Post("owner@blog.test", kSubject, text, "Запрос: r" + std::to_string(++request)));
  }
  // Both mails must arrive before Drain is called, which proves that they went out by themselves
  // and not because of the stop.
  ASSERT_TRUE(waitForMessages(peer, 2));
  // The blank line in front ties the text to the start of the body, right after the headers, with
  // the request line following it.
  EXPECT_TRUE(contains(peer.Message(1), "\r\n\r\nКод: 405\r\nТекст: Method Not Allowed\r\nЗапрос: r1\r\n"));
  EXPECT_TRUE(contains(peer.Message(2), "\r\n\r\nКод: 500\r\nТекст: db down\r\nЗапрос: r2\r\n"));
  // Nothing counts as left over, because the summary stands for the three mails held back.
  EXPECT_EQ(m->Drain(), 0u);
  ASSERT_EQ(peer.MessageCount(), 3);
  const std::string summary = peer.Message(3);
  EXPECT_TRUE(contains(summary, "Subject: Ошибка на сайте blog.test\r\n")) << summary;
  EXPECT_TRUE(contains(summary, "не отправлено писем: 3.")) << summary;
  EXPECT_TRUE(contains(summary, "Не отправлено: 2\r\nКод: 405\r\nТекст: Method Not Allowed\r\n")) << summary;
  EXPECT_TRUE(contains(summary, "Не отправлено: 1\r\nКод: 500\r\nТекст: db down\r\n")) << summary;
  // The fourth argument of Post differs from mail to mail, so it is left out of the summary and
  // out of the grouping.
  EXPECT_FALSE(contains(summary, "Запрос")) << summary;
}

TEST(Outbox, SummaryFollowsOnItsOwnOnceTheBudgetAllows) {
  SmtpPeer peer;
  ASSERT_TRUE(peer.started());
  // The first of four equal posts uses up the budget, and the other three wait for the refill
  // 500ms later. No Drain is called here, so the summary has to come from the passing of time.
  auto m = mailerFor(peer, outboxLimits{.burst = 1, .interval = 500ms});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(m->Post("owner@blog.test", kSubject, "Код: 413\r\nТекст: big", ""));
  ASSERT_TRUE(waitForMessages(peer, 2)) << "no summary without further failures";
  EXPECT_TRUE(contains(peer.Message(2), "не отправлено писем: 3.")) << peer.Message(2);
  // Longer than the 500ms interval, so a summary sent twice would show up by now. The pause also
  // gives the budget time for the next post.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(peer.MessageCount(), 2) << "one summary, then nothing";
  ASSERT_TRUE(m->Post("owner@blog.test", kSubject, "Код: 500\r\nТекст: after", ""));
  ASSERT_TRUE(waitForMessages(peer, 3));
  EXPECT_TRUE(contains(peer.Message(3), "Текст: after"));
}

TEST(Outbox, FullQueueRefusesTheMail) {
  SmtpPeer silent({"--silent"});
  ASSERT_TRUE(silent.started());
  // A burst of 0 keeps sends from emptying the queue, so the third post is sure to meet two
  // waiting mails, whatever the thread timing.
  auto m = mailerFor(silent, outboxLimits{.burst = 0, .queueSize = 2, .stopTimeout = 0ms});
  ASSERT_TRUE(m->Post("owner@blog.test", kSubject, "1", ""));
  ASSERT_TRUE(m->Post("owner@blog.test", kSubject, "2", ""));
  auto refused = m->Post("owner@blog.test", kSubject, "3", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mail not sent: 2 mails already wait to be sent");
}

TEST(Outbox, SwitchedOffMailerTakesEverythingAndSendsNothing) {
  // A mailer built without a server reports success, so callers need no branch of their own for
  // mail that is switched off.
  Mailer off;
  EXPECT_TRUE(off.Post("owner@blog.test", kSubject, "x", "Запрос: 1"));
  EXPECT_EQ(off.Drain(), 0u);
}

}  // namespace
}  // namespace mailer
