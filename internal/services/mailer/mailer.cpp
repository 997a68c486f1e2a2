/*
 * Writes failure mails and passes them to the SMTP client, either directly and blocking (Send) or
 * through the outbox (Post, then Drain at the stop). Both ways meet in requestFor, which adds the
 * login and a freshly stamped message from BuildMessage. Init decides whether the mailer is
 * enabled. A switched-off one has neither client nor outbox, so Send, Post and Drain check
 * isEnabled before touching them.
 */
#include "mailer.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/unicode.hpp"

namespace mailer {

// The outbox is made in the body, once the fields that requestFor reads are set. There
// `this->client` is needed: plain `client` names the parameter, which has already been moved from.
Mailer::Mailer(std::string host, std::string port, std::string user, std::string password,
               std::shared_ptr<smtp::Client> client, outboxLimits limits)
    : isEnabled(true),
      host(std::move(host)),
      port(std::move(port)),
      user(std::move(user)),
      password(std::move(password)),
      client(std::move(client)) {
  // Called on the I/O thread, while this mailer lives (the outbox goes first).
  posted = std::make_unique<outbox>(
      this->client, [this](const outboxMail& mail) { return requestFor(mail); }, limits);
}

// The queued mail gets its own copies of recipient, subject and text, because it may be sent long
// after the caller's strings are gone.
base::Status Mailer::Post(std::string_view recipient, std::string_view subject, std::string_view text,
                          std::string_view detail) const {
  if (!isEnabled) return {};
  return posted->Post(outboxMail{std::string(recipient), std::string(subject), std::string(text)}, detail);
}

std::size_t Mailer::Drain() const {
  if (!isEnabled) return 0;
  return posted->Drain();
}

// The values are matched by position, so their order must follow that of outboxLimits.
outboxLimits ReadLimits(const env::Settings& env) {
  return outboxLimits{env.MailBurst, env.MailInterval, env.MailQueueSize, env.MailStopTimeout};
}

// Runs on the I/O thread for posted mails and on the caller's thread for Send, which needs no lock
// because it only reads fields that stay unchanged after construction. The stamp is made here, so
// a posted mail carries the date of its request, not of its Post, and a second request for the
// same mail would get another id. `user` serves as login, sender and source of the id's domain.
smtp::SendRequest Mailer::requestFor(const outboxMail& mail) const {
  return smtp::SendRequest{host + ":" + port,
                           GetMailerAuth(user, password),
                           user,
                           {mail.recipient},
                           BuildMessage(mail.recipient, user, mail.subject, mail.text, NewMessageStamp(user))};
}

// Goes past the outbox, so the mail budget neither holds this mail back nor counts it.
base::Status Mailer::Send(std::string_view recipient, std::string_view subject, std::string_view text) const {
  if (!isEnabled) return {};
  return client->send(requestFor(outboxMail{std::string(recipient), std::string(subject), std::string(text)}));
}

// Makes a new object on every call, so no two requests share the state of a login.
std::shared_ptr<mailerAuth> Mailer::GetMailerAuth(std::string username, std::string password) const {
  return std::make_shared<mailerAuth>(std::move(username), std::move(password));
}

std::unique_ptr<Mailer> Init(const env::Settings& env) { return Init(env, smtp::Settings{}); }

// `limits` holds the SMTP client's settings; those of the outbox come from `env` in either
// overload.
std::unique_ptr<Mailer> Init(const env::Settings& env, smtp::Settings limits) {
  const std::string host(base::trimSpace(env.SMTPHost));
  const std::string port(base::trimSpace(env.SMTPPort));
  const std::string user(base::trimSpace(env.SMTPUser));
  const std::string password(base::trimSpace(env.SMTPPassword));
  // Checked after trimming, so a setting of nothing but spaces also switches the mailer off.
  if (host.empty() || port.empty() || user.empty() || password.empty()) return std::make_unique<Mailer>();
  return std::make_unique<Mailer>(host, port, user, password, std::make_shared<smtp::Client>(limits), ReadLimits(env));
}

// For 0 the weekday index 4 gives "Thu", month index 0 gives "Jan" and year 70 becomes 1970: "Thu,
// 01 Jan 1970 00:00:00 +0000".
std::string MailDate(std::int64_t utcSeconds) {
  static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = static_cast<std::time_t>(utcSeconds);
  std::tm utc{};
  // The reentrant form fills a local struct, since Send callers and the I/O thread may be here at
  // once. It converts to UTC, which is why the offset can be the fixed "+0000".
  gmtime_r(&seconds, &utc);
  char clock[32];
  std::snprintf(clock, sizeof clock, " %02d %s %04d %02d:%02d:%02d +0000", utc.tm_mday,
                std::string(kMonths[static_cast<std::size_t>(utc.tm_mon)]).c_str(), utc.tm_year + 1900, utc.tm_hour,
                utc.tm_min, utc.tm_sec);
  return std::string(kDays[static_cast<std::size_t>(utc.tm_wday)]) + "," + clock;
}

MessageStamp NewMessageStamp(std::string_view sender) {
  // The last "@" counts, since a quoted local part may hold one too. Both "user" and "user@" leave
  // the domain empty and end up with "localhost".
  const auto at = sender.rfind('@');
  std::string_view domain = at == std::string_view::npos ? "" : sender.substr(at + 1);
  if (domain.empty()) domain = "localhost";
  std::random_device random;
  char unique[40];
  // Three 32-bit values, zero-padded to 8 hex digits each, make 24 characters and a terminator,
  // which fits the buffer.
  std::snprintf(unique, sizeof unique, "%08x%08x%08x", random(), random(), random());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string id = "<";
  id.append(unique).append("@").append(domain).append(">");
  return {MailDate(std::chrono::duration_cast<std::chrono::seconds>(now).count()), std::move(id)};
}

std::string BuildMessage(std::string_view recipient, std::string_view sender, std::string_view subject,
                         std::string_view text, const MessageStamp& stamp) {
  std::string message;
  // The 256 bytes leave room for the field names, the date and the id. It is only an estimate: a
  // longer message costs another allocation, nothing more.
  message.reserve(256 + recipient.size() + sender.size() + subject.size() + text.size());
  message.append("To: ").append(recipient).append("\r\n");
  message.append("From: ").append(sender).append("\r\n");
  message.append("Subject: ").append(subject).append("\r\n");
  message.append("Date: ").append(stamp.date).append("\r\n");
  message.append("Message-ID: ").append(stamp.id).append("\r\n");
  message.append("MIME-Version: 1.0\r\n");
  message.append("Content-Type: text/plain; charset=\"UTF-8\"\r\n");
  message.append("Content-Transfer-Encoding: 8bit").append("\n\r\n");
  message.append(text).append("\r\n");
  return message;
}

}  // namespace mailer
