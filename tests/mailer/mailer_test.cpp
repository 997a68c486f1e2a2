/*
 * Checks the mailer from its settings to the bytes on the wire. Most sending tests start an
 * SmtpPeer on a local port, build settings from it, send one mail and then ask the peer what
 * arrived; command-line options give the peer its odd behaviour. Dates, message ids and the login
 * exchange are also tested directly, without a connection. Each peer has to be started before its
 * port goes into the settings, and each case gets its own, so message and session numbers begin at
 * 1.
 */
#include "services/mailer/mailer.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "../../lib/smtp/tests/smtp_peer.hpp"
#include "base/unicode.hpp"

namespace mailer {
namespace {

using smtp_test::SmtpPeer;

// Settings naming a mail server; the rest at their defaults.
env::Settings SmtpSettings(std::string host, std::string port, std::string user, std::string password) {
  env::Settings settings;
  settings.SMTPHost = std::move(host);
  settings.SMTPPort = std::move(port);
  settings.SMTPUser = std::move(user);
  settings.SMTPPassword = std::move(password);
  return settings;
}

// The settings of a mailer that talks to `peer` with its fixed account.
env::Settings EnvFor(const SmtpPeer& peer) {
  return SmtpSettings("127.0.0.1", peer.port(), smtp_test::kPeerUser, smtp_test::kPeerPassword);
}

// Settings are trimmed before the check, so one that holds only blanks counts as empty, and one
// such setting is enough to switch the mailer off. Unicode blanks count too: the second case has a
// no-break space and an ideographic space around its values and stays enabled.
TEST(MailerInit, AnyBlankSettingSwitchesTheMailerOff) {
  struct Case {
    env::Settings env;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {SmtpSettings("smtp.example", "587", "robot@example", "pw"), true},
      {SmtpSettings(" smtp.example\t", " 587 ", "\u00a0robot@example", "pw\u3000"), true},
      {SmtpSettings("", "587", "robot@example", "pw"), false},
      {SmtpSettings("smtp.example", "   ", "robot@example", "pw"), false},
      {SmtpSettings("smtp.example", "587", "\t\r\n", "pw"), false},
      {SmtpSettings("smtp.example", "587", "robot@example", "\u2003\u00a0"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Init returns a more general type, so the cast is needed to reach IsEnabled; on a reference
    // it throws if the object is something else.
    const auto m = Init(cases[i].env);
    EXPECT_EQ(dynamic_cast<const Mailer&>(*m).IsEnabled(), cases[i].enabled) << "case " << i;
  }
}

TEST(MailerInit, SwitchedOffMailerSucceedsWithoutSending) {
  const auto m = Init(SmtpSettings("smtp.example", " ", "robot@example", "pw"));
  EXPECT_TRUE(m->Send("admin@example", "subject", "text").has_value());
  EXPECT_TRUE(m->Send("", "", "").has_value());
  // Success even for a recipient with a line break shows that a switched-off mailer returns before
  // looking at its arguments.
  EXPECT_TRUE(m->Send("bad\r\nrecipient", "s", "t").has_value());
}

TEST(Mailer, MessageArrivesAsWrittenWithLoginAndDataEncoding) {
  // The subject holds raw Cyrillic, which needs a server that announces SMTPUTF8.
  SmtpPeer peer({"--smtputf8"});
  ASSERT_TRUE(peer.started());
  // Blanks around every setting are dropped; the password's inner blank stays.
  const env::Settings env = SmtpSettings(" 127.0.0.1 ", peer.port() + "\t", smtp_test::kPeerUser,
                                         std::string(" ") + smtp_test::kPeerPassword + "\n");
  const auto m = Init(env);

  // Holds what SMTP treats specially: a line starting with a dot, a bare line feed, and a last
  // line that is a lone dot with no line end.
  const std::string text = "Код: 500\r\nТекст: boom\n.starts with a dot\nbare LF line\n.";
  const base::Status sent = m->Send("admin@peer.test", "Ошибка на сайте example.org", text);
  ASSERT_TRUE(sent.has_value()) << sent.error().message;

  // The message as the receiver stores it: single dots again, CRLF throughout and a line end added
  // after the last line. A pattern is needed because the date and the message id differ on each
  // run.
  EXPECT_TRUE(std::regex_match(
      peer.Message(1), std::regex("To: admin@peer\\.test\r\n"
                                  "From: robot@peer\\.test\r\n"
                                  "Subject: Ошибка на сайте example\\.org\r\n"
                                  "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} \\d{4} "
                                  "\\d\\d:\\d\\d:\\d\\d \\+0000\r\n"
                                  "Message-ID: <[0-9a-f]{24}@peer\\.test>\r\n"
                                  "MIME-Version: 1\\.0\r\n"
                                  "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n"
                                  "\r\n"
                                  "Код: 500\r\nТекст: boom\r\n\\.starts with a dot\r\nbare LF line\r\n\\.\r\n")))
      << peer.Message(1);
  const std::string wire = peer.Wire(1);
  // AUTH LOGIN sends the user name and then the password, each as one base64 line. It is allowed
  // without TLS here because the peer is at 127.0.0.1.
  EXPECT_NE(wire.find("EHLO localhost\r\nAUTH LOGIN\r\ncm9ib3RAcGVlci50ZXN0\r\nczNjcmV0IHBhc3M=\r\n"),
            std::string::npos)
      << wire;
  EXPECT_NE(wire.find("MAIL FROM:<robot@peer.test> BODY=8BITMIME SMTPUTF8\r\nRCPT TO:<admin@peer.test>\r\nDATA\r\n"),
            std::string::npos)
      << wire;
  // On the wire each leading dot is doubled, so the text's last line goes out as two dots. Sent as
  // one, it would end the message early; the single dot after it is the real end.
  EXPECT_NE(wire.find("8bit\r\n\r\nКод: 500\r\nТекст: boom\r\n..starts with a dot\r\nbare LF line\r\n..\r\n.\r\n"),
            std::string::npos)
      << wire;
  const auto envelope = peer.Envelope(1);
  EXPECT_EQ(envelope.at("from"), std::vector<std::string>{"robot@peer.test"});
  EXPECT_EQ(envelope.at("to"), std::vector<std::string>{"admin@peer.test"});
  EXPECT_EQ(envelope.at("login"), std::vector<std::string>{"robot@peer.test"});
  EXPECT_EQ(envelope.at("password"), std::vector<std::string>{"s3cret pass"});
}

TEST(Mailer, MailDatesAreEnglishAndInUtc) {
  struct Case {
    std::int64_t seconds;
    std::string date;
  };
  // The last case is the leap day of 2000, a century year that is a leap year because it divides
  // by 400.
  const Case cases[] = {{0, "Thu, 01 Jan 1970 00:00:00 +0000"},
                        {1798000000, "Wed, 23 Dec 2026 04:26:40 +0000"},
                        {951782400, "Tue, 29 Feb 2000 00:00:00 +0000"}};
  for (const auto& c : cases) EXPECT_EQ(MailDate(c.seconds), c.date) << c.seconds;
}

TEST(Mailer, EveryMessageGetsItsOwnIdOnTheSendersDomain) {
  const MessageStamp a = NewMessageStamp("robot@blog.example");
  const MessageStamp b = NewMessageStamp("robot@blog.example");
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(a.id.starts_with("<") && a.id.ends_with("@blog.example>")) << a.id;
  // A sender without an @ has no domain to use, so the id falls back to localhost.
  EXPECT_TRUE(NewMessageStamp("robot").id.ends_with("@localhost>"));
}

// The challenge is trimmed, lower-cased and freed of one trailing colon before it is compared.
// "Username::" therefore keeps a colon and fails, and the error quotes the reduced form, not what
// the server sent.
TEST(Mailer, UserNameChallengeSpellings) {
  struct Case {
    const char* challenge;
    std::string error;  // empty: the mail goes through
  };
  const std::vector<Case> cases = {
      {"Username:", ""},
      {"USERNAME:", ""},
      {"  Username  ", ""},
      {"\tusername:\t", ""},
      {"Username::", "unexpected server challenge: username:"},
      {"Login:", "unexpected server challenge: login"},
  };
  for (const Case& c : cases) {
    SmtpPeer peer({"--username-challenge", c.challenge});
    ASSERT_TRUE(peer.started());
    const base::Status sent = Init(EnvFor(peer))->Send("admin@peer.test", "s", "t");
    if (c.error.empty()) {
      EXPECT_TRUE(sent.has_value()) << c.challenge << ": " << sent.error().message;
      EXPECT_EQ(peer.MessageCount(), 1) << c.challenge;
      continue;
    }
    ASSERT_FALSE(sent.has_value()) << c.challenge;
    EXPECT_EQ(sent.error().message, c.error);
    EXPECT_EQ(peer.MessageCount(), 0);
    // On an unknown challenge the client cancels the login with a lone asterisk and still says
    // QUIT, so neither the password nor a mail is sent.
    EXPECT_TRUE(peer.SessionWire(1).ends_with("AUTH LOGIN\r\n*\r\nQUIT\r\n")) << peer.SessionWire(1);
  }
}

// Servers of odd shapes, each against the same send.
TEST(Mailer, OddServers) {
  // The certificate names the IP address that EnvFor connects to, as a client that checks it needs
  // for STARTTLS.
  smtp_test::TestCertificates certs("IP:127.0.0.1");
  ASSERT_TRUE(certs.ok());
  smtp_test::TrustedCa trust(certs.caFile());
  auto tlsWithoutAuth = certs.peerOptions();
  tlsWithoutAuth.push_back("--no-auth");

  // `error` and `delivered` are separate because one does not follow from the other: a mail can
  // arrive although Send reports an error.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string error;  // empty: delivered
    int delivered;
    std::string sessionWire;  // what the client sent, when checked
  };
  // After the HELO fallback no extensions are known, so the mail goes out without a login and MAIL
  // FROM has no parameters. Without AUTH on offer after STARTTLS, sending stops instead of going
  // on unauthenticated. A refused QUIT is reported even though the message was already accepted,
  // so a caller that retries on error would send it twice.
  const std::vector<Case> cases = {
      {"EHLO refused, HELO accepted: no TLS, no AUTH",
       {"--no-ehlo"},
       "",
       1,
       "EHLO localhost\r\nHELO localhost\r\nMAIL FROM:<robot@peer.test>\r\n"},
      {"STARTTLS without AUTH: fails after the second EHLO", tlsWithoutAuth, "smtp: server doesn't support AUTH", 0,
       "EHLO localhost\r\nSTARTTLS\r\nEHLO localhost\r\n"},
      {"recipient refused, multi-line reply",
       {"--refuse-rcpt"},
       "550 5.1.1 no such mailbox\n5.1.1 try another one",
       0,
       ""},
      {"QUIT refused after the message was accepted", {"--fail-quit"}, "554 5.3.0 not letting you go", 1, ""},
  };
  for (const Case& c : cases) {
    SmtpPeer peer(c.options);
    ASSERT_TRUE(peer.started()) << c.name;
    const base::Status sent = Init(EnvFor(peer))->Send("admin@peer.test", "s", "t");
    if (c.error.empty()) {
      EXPECT_TRUE(sent.has_value()) << c.name << ": " << sent.error().message;
    } else {
      ASSERT_FALSE(sent.has_value()) << c.name;
      EXPECT_EQ(sent.error().message, c.error) << c.name;
    }
    EXPECT_EQ(peer.MessageCount(), c.delivered) << c.name;
    // Only the start of the session is compared, since the rest does not matter to the case.
    if (!c.sessionWire.empty()) {
      EXPECT_TRUE(peer.SessionWire(1).starts_with(c.sessionWire)) << c.name;
    }
  }
}

TEST(Mailer, NeverGreetingServerFailsAfterTheTimeLimit) {
  SmtpPeer silent({"--silent"});
  ASSERT_TRUE(silent.started());
  // The second value limits the wait for a reply, as the error text shows. The peer accepts the
  // connection but never greets, so the first read runs into it.
  const auto m = Init(EnvFor(silent), smtp::Settings{std::chrono::seconds(10), std::chrono::milliseconds(200)});
  const base::Status sent = m->Send("admin@peer.test", "s", "t");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, "smtp: no reply from the server within 200 ms");
}

TEST(MailerAuth, StartRefusesPlainTextToOtherHosts) {
  struct Case {
    const char* host;
    bool tls;
    bool allowed;
  };
  for (const Case& c :
       {Case{"localhost", false, true}, Case{"127.0.0.1", false, true}, Case{"::1", false, true},
        Case{"smtp.example", true, true}, Case{"smtp.example", false, false}, Case{"127.0.0.2", false, false}}) {
    mailerAuth auth("robot@example", "pw");
    const auto start = auth.start(smtp::ServerInfo{c.host, c.tls, {"PLAIN"}});
    EXPECT_EQ(start.has_value(), c.allowed) << c.host;
    if (start) {
      // LOGIN is chosen although the server info lists only PLAIN, so start does not consult that
      // list.
      EXPECT_EQ(start->mechanism, "LOGIN");
      // Nothing is sent along with the AUTH command; the user name waits for its challenge.
      EXPECT_EQ(start->initialResponse, "");
    } else {
      EXPECT_EQ(start.error().message,
                std::string("mailer: refusing to send the SMTP password unencrypted to ") + c.host);
    }
  }
}

// The password is asked for first and twice on the same object: each answer depends on the
// challenge alone, not on the order of calls.
TEST(MailerAuth, NextAnswersByChallenge) {
  mailerAuth auth("robot@example", "pw");
  EXPECT_EQ(auth.next("Password:", true).value(), "pw");
  EXPECT_EQ(auth.next(" PASSWORD ", true).value(), "pw");
  EXPECT_EQ(auth.next("\u00a0Username:\u2003", true).value(), "robot@example");
  // False means the server expects no further answer, so the result is a success that holds
  // nothing to send.
  EXPECT_EQ(auth.next("2.7.0 Authentication successful", false).value(), std::nullopt);
  // Lower-casing covers Cyrillic too, and the colon is dropped before the challenge is quoted.
  EXPECT_EQ(auth.next("ИМЯ:", true).error().message, "unexpected server challenge: имя");
}

}  // namespace
}  // namespace mailer
