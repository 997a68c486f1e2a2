#pragma once
// The failure mail: one plain-text UTF-8 message per Send, to one recipient,
// over SMTP with LOGIN authentication. Made once at start-up from the SMTP
// settings; read-only afterwards, so concurrent Sends need no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mailer_auth.hpp"
#include "outbox.hpp"
#include "services/env/settings.hpp"
#include "smtp/client.hpp"

namespace mailer {

class Mailer final {
 public:
  // Switched off: every Send succeeds without sending.
  Mailer() = default;
  Mailer(const Mailer&) = delete;  // the outbox refers to this mailer
  Mailer& operator=(const Mailer&) = delete;
  // Enabled; every Send and Post runs on `client`, Posts behind `limits`.
  Mailer(std::string host, std::string port, std::string user, std::string password,
         std::shared_ptr<smtp::Client> client, outboxLimits limits = {});

  // Blocks the calling thread (never the client's I/O thread) until the whole
  // dialogue is over: success once the server accepted the message and
  // answered QUIT, otherwise the SMTP error. A connection is made per call.
  base::Status Send(std::string_view recipient, std::string_view subject, std::string_view text) const;

  // Queues the mail on the client's I/O thread behind the mail budget and
  // returns at once (see outbox); a budget may hold it back and report it
  // later in a summary. Fails only when the mail cannot be queued. `detail`
  // ends the mail on a line of its own and is left out of summaries, which
  // count mails of one text together: what differs in every mail (a request
  // id) goes there. Switched off: success, nothing sent.
  base::Status Post(std::string_view recipient, std::string_view subject, std::string_view text,
                    std::string_view detail) const;
  // For the stop: sends what was posted and not yet sent, within the
  // mailer's stop time limit, and returns how many mails stayed unsent.
  std::size_t Drain() const;

  std::shared_ptr<mailerAuth> GetMailerAuth(std::string username, std::string password) const;

  bool IsEnabled() const { return isEnabled; }

 private:
  smtp::SendRequest requestFor(const outboxMail& mail) const;

  bool isEnabled = false;
  std::string host;
  std::string port;
  std::string user;  // the login, also the sender of every message
  std::string password;
  std::shared_ptr<smtp::Client> client;
  std::unique_ptr<outbox> posted;  // destroyed before `client`
};

// The outbox limits from MAIL_BURST, MAIL_INTERVAL, MAIL_QUEUE_SIZE and
// MAIL_STOP_TIMEOUT.
outboxLimits ReadLimits(const env::Settings& env);

// From SMTP_HOST, SMTP_PORT, SMTP_USER and SMTP_PASSWORD, each trimmed of
// white space; any of them empty gives a switched-off mailer. An enabled
// mailer owns the SMTP client (and its I/O thread) for its whole life, with
// the outbox limits of ReadLimits.
std::unique_ptr<Mailer> Init(const env::Settings& env);
// The same with other time limits (tests use short ones).
std::unique_ptr<Mailer> Init(const env::Settings& env, smtp::Settings limits);

// What makes each message its own: when it was written and its unique id.
struct MessageStamp {
  std::string date;  // "Mon, 21 Dec 2026 14:05:00 +0000"
  std::string id;    // "<random@domain>"
};

// A stamp for a message written now, its id on `domain` (the sender's
// domain, "localhost" when it has none). Reads the clock and the system's
// random source.
MessageStamp NewMessageStamp(std::string_view sender);

// "Mon, 21 Dec 2026 14:05:00 +0000" for `utcSeconds`: the date form of mail
// headers, in English whatever the locale.
std::string MailDate(std::int64_t utcSeconds);

// The message text: To, From, Subject, Date, Message-ID, MIME-Version,
// Content-Type and Content-Transfer-Encoding header fields, then the text.
// Raw UTF-8 throughout (the client sends it as 8BITMIME, SMTPUTF8 when the
// server offers it); the lone LF before the text becomes CR LF in the SMTP
// data encoding. Receiving servers score mail without a date, an id or a
// MIME version as spam.
std::string BuildMessage(std::string_view recipient, std::string_view sender, std::string_view subject,
                         std::string_view text, const MessageStamp& stamp);

}  // namespace mailer
