#pragma once
// The failure mails on their way out: a bounded queue sent one mail at a time
// on the SMTP client's I/O thread, behind a mail budget. Posting returns at
// once, so a request never waits for a mail server; a mail server that hangs
// holds up only the mails behind it.
//
// Thread safety: Post and Drain may be called from any thread.
// Lifetime: destroying the outbox stops the client's I/O thread, dropping
// whatever is still unsent; call Drain first to send it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "mail_budget.hpp"
#include "smtp/client.hpp"

namespace mailer {

struct outboxMail {
  std::string recipient;
  std::string subject;
  std::string text;
};

struct outboxLimits {
  std::size_t burst = 20;                         // mails at once before the budget holds back
  std::chrono::milliseconds interval{30'000};     // earns one mail back
  std::size_t queueSize = 100;                    // mails waiting or being sent
  std::chrono::milliseconds stopTimeout{10'000};  // Drain's longest wait
};

class outbox {
 public:
  using Clock = std::chrono::steady_clock;
  // Turns a mail into what the client sends (address, login, message).
  using Addresser = std::function<smtp::SendRequest(const outboxMail&)>;

  outbox(std::shared_ptr<smtp::Client> client, Addresser addresser, outboxLimits limits);
  ~outbox();
  outbox(const outbox&) = delete;
  outbox& operator=(const outbox&) = delete;

  // Queues the mail, or only counts it when the budget is spent (a summary
  // follows once the budget allows). Fails, without queueing, when the queue
  // is full or the outbox has stopped. A mail that fails to send later writes
  // one log line: the send error's text. `detail`, if any, ends the mail
  // sent on a line of its own; the budget counts and summarises by the text alone.
  base::Status Post(outboxMail mail, std::string_view detail = {});

  // For the stop: queues one summary of everything counted, whatever the
  // budget, then waits until the queue is empty or the stop time limit has
  // passed, and stops. Returns how many mails were left unsent; they are
  // dropped when the outbox goes. Later Posts fail.
  std::size_t Drain();

 private:
  // All three run with `lock` held on mutex_ and may release it.
  void startNext(std::unique_lock<std::mutex>& lock);
  void armSummary(Clock::time_point now);
  void queueSummary(const mailSummary& summary);

  void onSent(base::Status status);
  void onSummaryDue();

  std::shared_ptr<smtp::Client> client_;
  Addresser addresser_;
  const outboxLimits limits_;

  std::mutex mutex_;
  std::condition_variable settled_;  // the queue ran empty
  std::deque<outboxMail> queue_;     // the front one is being sent while sending_
  bool sending_ = false;
  bool stopped_ = false;
  std::optional<Clock::time_point> summaryAt_;  // when the scheduled summary task runs
  mailBudget budget_;
};

}  // namespace mailer
