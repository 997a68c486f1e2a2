/*
 * Decides whether a failure mail goes out now or is folded into a summary. Admit, SummaryDue and
 * TakeSummary first let refill turn the time passed into tokens, then look at or spend them. As
 * long as counted_ holds anything, Admit refuses single mails even with tokens left, until
 * TakeSummary or TakeAll has emptied it. The times passed in are expected not to run backwards.
 */
#include "mail_budget.hpp"

#include <algorithm>

namespace mailer {

mailBudget::mailBudget(std::size_t burst, Clock::duration interval, Clock::time_point start)
    : burst_(burst), interval_(interval), tokens_(burst), refilled_(start) {}

void mailBudget::refill(Clock::time_point now) {
  if (tokens_ >= burst_) {
    refilled_ = now;  // a full budget earns nothing while it waits
    return;
  }
  // Must come before the division below: with no interval to wait for, the budget is simply full
  // again.
  if (interval_ <= Clock::duration::zero()) {
    tokens_ = burst_;
    refilled_ = now;
    return;
  }
  const auto earned = static_cast<std::size_t>((now - refilled_) / interval_);
  if (earned == 0) return;
  tokens_ = std::min(burst_, tokens_ + earned);
  // Moves on by whole intervals only, so the started one still counts. With an interval of 10 s,
  // 25 s after the last token earns 2 and moves refilled_ by 20 s, leaving 5 s towards the next.
  // Once full, the rest is dropped.
  refilled_ = tokens_ == burst_ ? now : refilled_ + interval_ * static_cast<Clock::rep>(earned);
}

// The reference points into counted_, so it holds only until the next group is added or taken out.
mailSummary& mailBudget::groupOf(const std::string& recipient, const std::string& subject) {
  for (mailSummary& group : counted_) {
    if (group.recipient == recipient && group.subject == subject) return group;
  }
  counted_.push_back(mailSummary{recipient, subject, {}, 0, 0});
  return counted_.back();
}

bool mailBudget::Admit(const std::string& recipient, const std::string& subject, const std::string& text,
                       Clock::time_point now) {
  if (burst_ == 0) return true;
  refill(now);
  if (counted_.empty() && tokens_ > 0) {
    --tokens_;
    return true;
  }
  mailSummary& group = groupOf(recipient, subject);
  // Counts the mail whichever branch below takes it, so total equals the counts in texts plus
  // others. A 51st distinct text adds to others only.
  ++group.total;
  auto same =
      std::find_if(group.texts.begin(), group.texts.end(), [&](const auto& entry) { return entry.first == text; });
  if (same != group.texts.end()) {
    ++same->second;
  } else if (group.texts.size() < kMaxTexts) {
    group.texts.emplace_back(text, 1);
  } else {
    ++group.others;
  }
  return false;
}

std::optional<mailBudget::Clock::time_point> mailBudget::SummaryDue(Clock::time_point now) {
  if (counted_.empty()) return std::nullopt;
  refill(now);
  if (tokens_ > 0) return now;
  // With no token left after the refill, less than one interval has passed since refilled_, so
  // this time is still ahead of `now`.
  return refilled_ + interval_;
}

std::optional<mailSummary> mailBudget::TakeSummary(Clock::time_point now) {
  if (counted_.empty()) return std::nullopt;
  refill(now);
  if (tokens_ == 0) return std::nullopt;
  // One token pays for one group. Further groups stay in counted_, in the order they were first
  // seen, and wait for tokens of their own.
  --tokens_;
  mailSummary summary = std::move(counted_.front());
  counted_.erase(counted_.begin());
  return summary;
}

// Leaves counted_ empty, so a later Admit can let single mails through again.
std::vector<mailSummary> mailBudget::TakeAll() { return std::exchange(counted_, {}); }

std::string SummaryText(const mailSummary& summary) {
  std::string text =
      "Писем об ошибках было больше, чем разрешено; не отправлено писем: " + std::to_string(summary.total) +
      ". Вот что в них было.";
  for (const auto& [failure, count] : summary.texts) {
    text.append("\r\n\r\nНе отправлено: ").append(std::to_string(count)).append("\r\n").append(failure);
  }
  if (summary.others > 0) {
    text.append("\r\n\r\nНе отправлено с другими текстами: ").append(std::to_string(summary.others));
  }
  return text;
}

}  // namespace mailer
