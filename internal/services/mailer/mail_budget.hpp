#pragma once
// How many failure mails may go out, as pure decisions over a clock the
// caller passes in: a burst of mails at once, then one more per interval
// (a token bucket). A mail past the budget is only counted, under its
// recipient and subject and by its text; once the budget allows a mail
// again, one summary says what was counted. No I/O, no clock, no lock: the
// outbox holds one under its own lock.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mailer {

// What was counted for one recipient and subject.
struct mailSummary {
  std::string recipient;
  std::string subject;
  // Each distinct text with how many mails carried it, in the order first seen.
  std::vector<std::pair<std::string, std::size_t>> texts;
  // Mails whose text came after kMaxTexts distinct ones: counted, text not kept.
  std::size_t others = 0;
  std::size_t total = 0;
};

class mailBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // Distinct texts kept per summary: failure texts can carry request data, so
  // a flood of different ones must not grow memory without end.
  static constexpr std::size_t kMaxTexts = 50;

  // `burst` 0 means no budget: every mail is admitted. `interval` is the time
  // that earns one mail back, up to `burst`. The budget starts full at `start`.
  mailBudget(std::size_t burst, Clock::duration interval, Clock::time_point start);

  // Whether a mail may be sent at `now` (taking one from the budget). When
  // not, it is counted. While counted mails wait for their summary, newer
  // ones join it, so the summary goes out before any single mail again.
  bool Admit(const std::string& recipient, const std::string& subject, const std::string& text, Clock::time_point now);

  // When the next summary may go: nullopt when nothing is counted; `now` or
  // earlier when it may go at once.
  std::optional<Clock::time_point> SummaryDue(Clock::time_point now);

  // The oldest recipient and subject's summary, taking one mail from the
  // budget, when something is counted and the budget allows a mail at `now`.
  std::optional<mailSummary> TakeSummary(Clock::time_point now);

  // Every summary at once, whatever the budget: for the stop, when nothing
  // will wait for the budget any more.
  std::vector<mailSummary> TakeAll();

 private:
  void refill(Clock::time_point now);
  mailSummary& groupOf(const std::string& recipient, const std::string& subject);

  std::size_t burst_;
  Clock::duration interval_;
  std::size_t tokens_;
  Clock::time_point refilled_;  // when the last token was earned (or the budget was last full)
  std::vector<mailSummary> counted_;
};

// The text of a summary mail (Russian, like every failure mail).
std::string SummaryText(const mailSummary& summary);

}  // namespace mailer
