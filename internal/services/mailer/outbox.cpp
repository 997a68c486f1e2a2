/*
 * Passes mails from Post through the budget into a queue, and from there one by one to the SMTP
 * client. Each completed send calls onSent, which drops the front mail and starts the next, so the
 * chain keeps itself going until the queue is empty. Mails over the budget come back later as
 * summaries, queued by a scheduled task or by Drain. One mutex guards the queue, the flags and the
 * budget.
 */
#include "outbox.hpp"

#include "base/log.hpp"

namespace mailer {

outbox::outbox(std::shared_ptr<smtp::Client> client, Addresser addresser, outboxLimits limits)
    : client_(std::move(client)),
      addresser_(std::move(addresser)),
      limits_(limits),
      budget_(limits.burst, limits.interval, Clock::now()) {}

outbox::~outbox() {
  {
    // Released before the client is stopped: the callbacks take this mutex too, so one still
    // running could not finish while it was held.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // The callbacks on the I/O thread refer to this outbox: none may run after it.
  client_->stop();
}

base::Status outbox::Post(outboxMail mail, std::string_view detail) {
  const auto now = Clock::now();
  std::unique_lock lock(mutex_);
  if (stopped_) return base::fail("mail not sent: the server is stopping");
  if (!budget_.Admit(mail.recipient, mail.subject, mail.text, now)) {
    armSummary(now);
    return {};
  }
  if (queue_.size() >= limits_.queueSize) {
    return base::fail("mail not sent: " + std::to_string(queue_.size()) + " mails already wait to be sent");
  }
  if (!detail.empty()) mail.text.append("\r\n").append(detail);
  queue_.push_back(std::move(mail));
  startNext(lock);
  return {};
}

void outbox::startNext(std::unique_lock<std::mutex>& lock) {
  if (sending_ || queue_.empty() || stopped_) return;
  // Set before the lock is released, so a Post arriving during sendAsync cannot start a second
  // send. The lock is let go because onSent takes it.
  sending_ = true;
  smtp::SendRequest request = addresser_(queue_.front());
  lock.unlock();
  client_->sendAsync(std::move(request), [this](base::Status status) { onSent(std::move(status)); });
  lock.lock();
}

void outbox::onSent(base::Status status) {
  if (!status) base::logLine(status.error().message);
  std::unique_lock lock(mutex_);
  // A failed mail is dropped as well; there is no second attempt.
  queue_.pop_front();
  sending_ = false;
  startNext(lock);
  if (!sending_) settled_.notify_all();
}

void outbox::armSummary(Clock::time_point now) {
  const auto due = budget_.SummaryDue(now);
  // An earlier or equal task is enough, since onSummaryDue arms the next one itself.
  if (!due || (summaryAt_ && *summaryAt_ <= *due)) return;
  summaryAt_ = *due;
  client_->schedule(*due, [this] { onSummaryDue(); });
}

void outbox::queueSummary(const mailSummary& summary) {
  // A summary may take a place over the queue's size: it stands for many mails.
  queue_.push_back(outboxMail{summary.recipient, summary.subject, SummaryText(summary)});
}

void outbox::onSummaryDue() {
  const auto now = Clock::now();
  std::unique_lock lock(mutex_);
  summaryAt_.reset();
  if (stopped_) return;
  if (auto summary = budget_.TakeSummary(now)) queueSummary(*summary);
  armSummary(now);
  startNext(lock);
}

std::size_t outbox::Drain() {
  std::unique_lock lock(mutex_);
  if (stopped_) return 0;
  for (const mailSummary& summary : budget_.TakeAll()) queueSummary(summary);
  startNext(lock);
  settled_.wait_for(lock, limits_.stopTimeout, [this] { return queue_.empty(); });
  // Set only after the wait, because startNext sends nothing once stopped. The count returned
  // includes a mail still being sent.
  stopped_ = true;
  return queue_.size();
}

}  // namespace mailer
