// The mail budget alone, on a clock the test moves.

#include "services/mailer/mail_budget.hpp"

#include <gtest/gtest.h>

namespace mailer {
namespace {

using namespace std::chrono_literals;
using Clock = mailBudget::Clock;

// A fixed instant; all times below are offsets from it, so no test has to sleep.
const Clock::time_point t0 = Clock::time_point{} + 1000h;

// One recipient and one subject, so all mails sent through here fall into the same summary group.
// False means the mail was held back and counted.
bool admit(mailBudget& budget, const std::string& text, Clock::time_point at) {
  return budget.Admit("owner@blog.test", "Ошибка на сайте blog.test", text, at);
}

// Three mails at once, then one more for every 30 seconds. All three are spent by 2 ms, so the
// next is earned at 30 s.
TEST(MailBudget, BurstGoesOutThenFailuresAreOnlyCounted) {
  mailBudget budget(3, 30s, t0);
  EXPECT_TRUE(admit(budget, "a", t0));
  EXPECT_TRUE(admit(budget, "a", t0 + 1ms));
  EXPECT_TRUE(admit(budget, "b", t0 + 2ms));
  EXPECT_EQ(budget.SummaryDue(t0 + 3ms), std::nullopt) << "nothing counted yet";
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(admit(budget, "a", t0 + 3ms));
  EXPECT_FALSE(admit(budget, "b", t0 + 4ms));
  EXPECT_EQ(budget.TakeSummary(t0 + 29s), std::nullopt) << "the budget allows nothing yet";
  EXPECT_EQ(budget.SummaryDue(t0 + 29s), t0 + 30s);

  auto summary = budget.TakeSummary(t0 + 30s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->recipient, "owner@blog.test");
  EXPECT_EQ(summary->subject, "Ошибка на сайте blog.test");
  // Five refused "a" in the loop and one "b" after it.
  EXPECT_EQ(summary->total, 6u);
  using Texts = std::vector<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(summary->texts, (Texts{{"a", 5}, {"b", 1}}));
  EXPECT_EQ(budget.SummaryDue(t0 + 30s), std::nullopt);
  EXPECT_FALSE(admit(budget, "c", t0 + 31s)) << "the summary took the mail earned back";
  EXPECT_FALSE(budget.TakeSummary(t0 + 59s));
  // The refused "c" is what this summary reports. It spends the mail earned at 60 s, so the next
  // single one can go at 90 s.
  EXPECT_TRUE(budget.TakeSummary(t0 + 60s));
  EXPECT_TRUE(admit(budget, "d", t0 + 90s)) << "nothing counted any more: single mails again";
}

TEST(MailBudget, QuietTimeEarnsTheBurstBackAndNoMore) {
  mailBudget budget(2, 10s, t0);
  EXPECT_TRUE(admit(budget, "x", t0));
  EXPECT_TRUE(admit(budget, "x", t0));
  EXPECT_FALSE(admit(budget, "x", t0));
  // Spends the mail just earned and clears the count; while refusals are pending, single mails do
  // not resume.
  ASSERT_TRUE(budget.TakeSummary(t0 + 10s));
  // An hour of quiet earns two mails, not 360.
  EXPECT_TRUE(admit(budget, "y", t0 + 1h));
  // At one mail per 10 s an hour would earn 360, but the store is capped at the burst of 2.
  EXPECT_TRUE(admit(budget, "y", t0 + 1h));
  EXPECT_FALSE(admit(budget, "y", t0 + 1h));
}

// With a burst of 0 nothing is refused, so nothing is ever counted for a summary.
TEST(MailBudget, ZeroBurstMeansNoBudget) {
  mailBudget budget(0, 30s, t0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(admit(budget, "flood", t0));
  EXPECT_EQ(budget.SummaryDue(t0), std::nullopt);
}

TEST(MailBudget, DistinctTextsAreCappedAndGroupsKeptApart) {
  mailBudget budget(1, 30s, t0);
  EXPECT_TRUE(admit(budget, "first", t0));
  // The first kMaxTexts texts keep their own counts; the last 7 are only added to `others`. The
  // total includes both.
  for (std::size_t i = 0; i < mailBudget::kMaxTexts + 7; ++i) admit(budget, "text " + std::to_string(i), t0);
  EXPECT_FALSE(budget.Admit("other@blog.test", "Ошибка", "z", t0));
  // TakeAll needs no time: it hands over the counts at t0, though the only mail is spent, and
  // leaves nothing pending.
  auto all = budget.TakeAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].texts.size(), mailBudget::kMaxTexts);
  EXPECT_EQ(all[0].others, 7u);
  EXPECT_EQ(all[0].total, mailBudget::kMaxTexts + 7);
  EXPECT_EQ(all[1].recipient, "other@blog.test");
  EXPECT_EQ(all[1].total, 1u);
  EXPECT_EQ(budget.SummaryDue(t0), std::nullopt);
}

TEST(MailBudget, SummaryTextCountsEachCodeAndText) {
  // The figures add up as in a real summary: 50 + 7 listed and 3 with other texts make 60.
  mailSummary summary{"owner@blog.test",
                      "s",
                      {{"Код: 405\r\nТекст: Method Not Allowed", 50}, {"Код: 500\r\nТекст: db down", 7}},
                      3,
                      60};
  EXPECT_EQ(SummaryText(summary),
            "Писем об ошибках было больше, чем разрешено; не отправлено писем: 60. Вот что в них было.\r\n"
            "\r\n"
            "Не отправлено: 50\r\n"
            "Код: 405\r\n"
            "Текст: Method Not Allowed\r\n"
            "\r\n"
            "Не отправлено: 7\r\n"
            "Код: 500\r\n"
            "Текст: db down\r\n"
            "\r\n"
            "Не отправлено с другими текстами: 3");
}

}  // namespace
}  // namespace mailer
