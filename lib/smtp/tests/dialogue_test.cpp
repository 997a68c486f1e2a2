/*
 * Drives Dialogue without a network: Play() takes each Step, records its data and answers with the
 * next scripted Turn, which is a reply or an I/O error, or reports a TLS handshake as done. Most
 * dialogue tests compare the list of sent strings as well as the final status, so the order of
 * commands and what must not be sent are both checked. ScriptedLogin serves as the authentication
 * hook and keeps the ServerInfo it was given. The last tests call encodeData(), parseExtensions()
 * and splitHostPort() directly.
 */
#include "smtp/dialogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/error.hpp"

namespace smtp {
namespace {

// A LOGIN hook that answers the usual challenges and records what it saw.
class ScriptedLogin : public IAuth {
 public:
  base::Result<AuthStart> start(const ServerInfo& server) override {
    seen = server;
    if (!startError.empty()) return base::fail(startError);
    return AuthStart{"LOGIN", ""};
  }
  base::Result<std::optional<std::string>> next(std::string_view fromServer, bool more) override {
    // The final reply comes with more set to false; the empty optional tells the dialogue that no
    // answer follows, and it goes on to MAIL.
    if (!more) return std::nullopt;
    if (fromServer == "Username:") return std::optional<std::string>("user");
    if (fromServer == "Password:") return std::optional<std::string>("pass");
    return base::fail("hook: unexpected " + std::string(fromServer));
  }

  ServerInfo seen;
  // Empty means start() succeeds; a test sets it before the dialogue runs.
  std::string startError;
};

// What the scripted server does at one turn: a reply, or a broken connection.
struct Turn {
  int code;  // 0: the read or write fails
  std::string text;
};

// Goes into the sent list where a handshake took place, so its position among the commands is
// compared too. Real step data is either empty or ends in CRLF, so it cannot equal this marker.
constexpr const char* kTls = "<tls handshake>";

struct Outcome {
  std::vector<std::string> sent;  // each step's data; kTls for a handshake
  // Starts as success and stays so when the dialogue ends with kDone; Play() overwrites it only on
  // failure.
  base::Status result;
};

// Plays the server's turns against a dialogue; the handshake always succeeds.
Outcome Play(Dialogue& dialogue, const std::vector<Turn>& turns) {
  Outcome outcome;
  Step step = dialogue.begin();
  std::size_t next = 0;
  // kDone and kFail end the loop. Leftover turns are not reported, so the sent list is what shows
  // an early end.
  while (step.kind == Step::Kind::kExchange || step.kind == Step::Kind::kStartTls) {
    // A handshake uses up no turn: it is recorded and reported as done, and the step that follows
    // is handled by the next round.
    if (step.kind == Step::Kind::kStartTls) {
      outcome.sent.push_back(kTls);
      step = dialogue.onTlsStarted();
      continue;
    }
    outcome.sent.push_back(step.data);
    if (next == turns.size()) {
      outcome.result = base::fail("script ran out of turns");
      return outcome;
    }
    const Turn& turn = turns[next++];
    // Code 0 means a broken connection and goes to onIoError(); the turn's text is then ignored.
    step =
        turn.code == 0 ? dialogue.onIoError(base::Error{"broken pipe"}) : dialogue.onReply(Reply{turn.code, turn.text});
  }
  if (step.kind == Step::Kind::kFail) outcome.result = base::fail(step.error);
  return outcome;
}

Envelope MakeEnvelope(std::shared_ptr<IAuth> auth) {
  return Envelope{"mx.example", "robot@example", {"admin@example"}, "Subject: hi\n\nbody\n", std::move(auth)};
}

// What encodeData() makes of the message in MakeEnvelope(): CRLF line ends and the closing dot.
const std::string kData = "Subject: hi\r\n\r\nbody\r\n.\r\n";

TEST(Dialogue, FullExchangeWithLoginAndMailOptions) {
  auto auth = std::make_shared<ScriptedLogin>();
  Dialogue dialogue(MakeEnvelope(auth));
  // The server lists smtputf8 in lower case, yet the MAIL line must carry SMTPUTF8, because
  // keywords are stored in upper case. Challenges reach the hook decoded, and its answers go out
  // encoded.
  const Outcome out = Play(dialogue, {{220, "mx ready"},
                                      {250, "mx\nSIZE 100\n8BITMIME\nAUTH LOGIN PLAIN\nsmtputf8"},
                                      {334, "VXNlcm5hbWU6"},
                                      {334, "UGFzc3dvcmQ6"},
                                      {235, "ok"},
                                      {250, "ok"},
                                      {250, "ok"},
                                      {354, "go"},
                                      {250, "queued"},
                                      {221, "bye"}});
  EXPECT_TRUE(out.result.has_value()) << out.result.error().message;
  // The first entry is empty because begin() has nothing to send and only waits for the greeting.
  const std::vector<std::string> expected = {"",
                                             "EHLO localhost\r\n",
                                             "AUTH LOGIN\r\n",
                                             "dXNlcg==\r\n",
                                             "cGFzcw==\r\n",
                                             "MAIL FROM:<robot@example> BODY=8BITMIME SMTPUTF8\r\n",
                                             "RCPT TO:<admin@example>\r\n",
                                             "DATA\r\n",
                                             kData,
                                             "QUIT\r\n"};
  EXPECT_EQ(out.sent, expected);
  EXPECT_EQ(auth->seen.host, "mx.example");
  EXPECT_FALSE(auth->seen.tls);
  EXPECT_EQ(auth->seen.mechanisms, (std::vector<std::string>{"LOGIN", "PLAIN"}));
}

TEST(Dialogue, StartTlsThenFreshExtensions) {
  auto auth = std::make_shared<ScriptedLogin>();
  Dialogue dialogue(MakeEnvelope(auth));
  // The second EHLO reply no longer lists 8BITMIME, so the MAIL line must go out without BODY;
  // finding it there would mean that the old list had survived. AUTH is offered only after TLS,
  // and the 251 shows that RCPT accepts more than 250.
  const Outcome out = Play(dialogue, {{220, "mx"},
                                      {250, "mx\nSTARTTLS\n8BITMIME"},
                                      {220, "go ahead"},
                                      {250, "mx\nAUTH LOGIN"},
                                      {235, "welcome"},  // no challenge at all: the hook is asked once
                                      {250, "ok"},
                                      {251, "will forward"},
                                      {354, "go"},
                                      {250, "ok"},
                                      {221, "bye"}});
  EXPECT_TRUE(out.result.has_value()) << out.result.error().message;
  const std::vector<std::string> expected = {"",
                                             "EHLO localhost\r\n",
                                             "STARTTLS\r\n",
                                             kTls,
                                             "EHLO localhost\r\n",
                                             "AUTH LOGIN\r\n",
                                             "MAIL FROM:<robot@example>\r\n",
                                             "RCPT TO:<admin@example>\r\n",
                                             "DATA\r\n",
                                             kData,
                                             "QUIT\r\n"};
  EXPECT_EQ(out.sent, expected);
  EXPECT_TRUE(auth->seen.tls);
  EXPECT_TRUE(dialogue.tls());
}

struct FailureCase {
  const char* name;
  std::vector<Turn> turns;
  std::vector<std::string> sent;
  std::string error;
};

TEST(Dialogue, EhloFallbackAndAuthenticationFailures) {
  // In the first two cases HELO's own error is reported, not that of EHLO. Once AUTH is under way,
  // a refusal or a hook error leads to "*" and QUIT, and the original error survives whatever
  // happens during those two; a connection lost while waiting for the AUTH reply ends the send at
  // once.
  const std::vector<FailureCase> cases = {
      {"EHLO refused, HELO refused: HELO's error",
       {{220, "mx"}, {502, "no EHLO"}, {501, "no HELO either"}},
       {"", "EHLO localhost\r\n", "HELO localhost\r\n"},
       "501 no HELO either"},
      {"EHLO broken, HELO refused",
       {{220, "mx"}, {0, ""}, {554, "go away"}},
       {"", "EHLO localhost\r\n", "HELO localhost\r\n"},
       "554 go away"},
      {"no AUTH advertised: fail before MAIL, no QUIT",
       {{220, "mx"}, {250, "mx\n8BITMIME"}},
       {"", "EHLO localhost\r\n"},
       std::string(kAuthNotSupported)},
      {"second EHLO after TLS refused",
       {{220, "mx"}, {250, "mx\nSTARTTLS"}, {220, "go"}, {550, "not now"}},
       {"", "EHLO localhost\r\n", "STARTTLS\r\n", kTls, "EHLO localhost\r\n"},
       "550 not now"},
      {"authentication refused: '*' then QUIT",
       {{220, "mx"},
        {250, "mx\nAUTH LOGIN"},
        {334, "VXNlcm5hbWU6"},
        {334, "UGFzc3dvcmQ6"},
        {535, "5.7.8 bad credentials"},
        {501, "ok"},
        {221, "bye"}},
       {"", "EHLO localhost\r\n", "AUTH LOGIN\r\n", "dXNlcg==\r\n", "cGFzcw==\r\n", "*\r\n", "QUIT\r\n"},
       "535 5.7.8 bad credentials"},
      {"hook refuses a challenge; the server hangs up during the cleanup",
       {{220, "mx"}, {250, "mx\nAUTH LOGIN"}, {334, "V2hvPw=="}, {0, ""}, {0, ""}},
       {"", "EHLO localhost\r\n", "AUTH LOGIN\r\n", "*\r\n", "QUIT\r\n"},
       "hook: unexpected Who?"},
      {"challenge not base64",
       {{220, "mx"}, {250, "mx\nAUTH LOGIN"}, {334, "@@@"}, {501, "ok"}, {221, "bye"}},
       {"", "EHLO localhost\r\n", "AUTH LOGIN\r\n", "*\r\n", "QUIT\r\n"},
       "smtp: challenge is not valid base64"},
      {"connection lost during AUTH: no cleanup",
       {{220, "mx"}, {250, "mx\nAUTH LOGIN"}, {0, ""}},
       {"", "EHLO localhost\r\n", "AUTH LOGIN\r\n"},
       "broken pipe"},
  };
  for (const auto& c : cases) {
    Dialogue dialogue(MakeEnvelope(std::make_shared<ScriptedLogin>()));
    const Outcome out = Play(dialogue, c.turns);
    EXPECT_EQ(out.sent, c.sent) << c.name;
    ASSERT_FALSE(out.result.has_value()) << c.name;
    EXPECT_EQ(out.result.error().message, c.error) << c.name;
  }
}

TEST(Dialogue, HookStartErrorEndsWithQuit) {
  auto auth = std::make_shared<ScriptedLogin>();
  auth->startError = "hook: not over plain text";
  Dialogue dialogue(MakeEnvelope(auth));
  // The hook fails before AUTH is written, so there is no exchange to cancel: QUIT follows without
  // "*", and the 221 does not replace the hook's error.
  const Outcome out = Play(dialogue, {{220, "mx"}, {250, "mx\nAUTH LOGIN"}, {221, "bye"}});
  EXPECT_EQ(out.sent, (std::vector<std::string>{"", "EHLO localhost\r\n", "QUIT\r\n"}));
  ASSERT_FALSE(out.result.has_value());
  EXPECT_EQ(out.result.error().message, "hook: not over plain text");
}

TEST(Dialogue, HeloServerGetsMailWithoutExtensionsOrAuth) {
  // A hook is present but must stay unused: after HELO the dialogue has no extension list, so it
  // sends neither AUTH nor MAIL options.
  Dialogue dialogue(MakeEnvelope(std::make_shared<ScriptedLogin>()));
  const Outcome out = Play(
      dialogue,
      {{220, "mx"}, {500, "what?"}, {250, "mx"}, {250, "ok"}, {250, "ok"}, {354, "go"}, {250, "ok"}, {221, "bye"}});
  EXPECT_TRUE(out.result.has_value());
  const std::vector<std::string> expected = {"",
                                             "EHLO localhost\r\n",
                                             "HELO localhost\r\n",
                                             "MAIL FROM:<robot@example>\r\n",
                                             "RCPT TO:<admin@example>\r\n",
                                             "DATA\r\n",
                                             kData,
                                             "QUIT\r\n"};
  EXPECT_EQ(out.sent, expected);
}

// Every step after the greeting refused in turn (EHLO aside, which falls back):
// the send ends with that reply and nothing more is written, not even QUIT.
TEST(Dialogue, EachRefusedStepEndsTheSendWithoutQuit) {
  const std::vector<Turn> happy = {{220, "mx"}, {250, "mx"}, {250, "ok"}, {250, "ok"},
                                   {354, "go"}, {250, "ok"}, {221, "bye"}};
  for (std::size_t refused = 0; refused < happy.size(); ++refused) {
    if (refused == 1) continue;
    std::vector<Turn> turns(happy.begin(), happy.begin() + refused);
    turns.push_back({554, "refused\nfor good"});
    Dialogue dialogue(MakeEnvelope(nullptr));
    const Outcome out = Play(dialogue, turns);
    // Each turn answers one sent entry, the first being the empty one. For refused = 2 the list is
    // "", EHLO and MAIL, which makes three; a QUIT would make it four.
    EXPECT_EQ(out.sent.size(), refused + 1) << "refused at turn " << refused;
    ASSERT_FALSE(out.result.has_value()) << "refused at turn " << refused;
    EXPECT_EQ(out.result.error().message, "554 refused\nfor good");
    EXPECT_EQ(out.result.error().code, 554);
  }
}

TEST(Dialogue, RefusesLineBreaksInAddressesBeforeConnecting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"robot@example\r\nRCPT TO:<x@y>", "admin@example"},
      {"robot@example", "admin@example\n"},
      {"robot\r@example", "admin@example"},
  };
  for (const auto& [sender, recipient] : cases) {
    Dialogue dialogue(Envelope{"mx", sender, {recipient}, "x", nullptr});
    // Only begin() is called: the refusal has to come before any step that would have the caller
    // read or write.
    const Step step = dialogue.begin();
    EXPECT_EQ(step.kind, Step::Kind::kFail);
    EXPECT_EQ(step.error.message, "smtp: A line must not contain CR or LF");
  }
}

TEST(EncodeData, NormalisesLineEndsAndStuffsDots) {
  // An empty message yields only the closing dot. A dot is doubled at a line start alone, so
  // "mid.dot" stays as it is; a lone CR is kept; and in "\n\r\n" only the first LF gains a CR.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ".\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\nb\n", "a\r\nb\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
      {".lead\n..two\nmid.dot\n.", "..lead\r\n...two\r\nmid.dot\r\n..\r\n.\r\n"},
      {"cr\ralone\n", "cr\ralone\r\n.\r\n"},
      {"H: v\n\r\nbody\r\n", "H: v\r\n\r\nbody\r\n.\r\n"},
  };
  for (const auto& [message, wire] : cases) EXPECT_EQ(encodeData(message), wire) << message;
}

TEST(ParseExtensions, KeywordsUpperCasedParametersKept) {
  // The first line is dropped although it contains blanks like a line with parameters, which
  // leaves three entries.
  const auto ext = parseExtensions(Reply{250, "mx greets you\nauth LOGIN PLAIN\nSIZE 1000\nSTARTTLS"});
  EXPECT_EQ(ext.size(), 3u);
  EXPECT_EQ(ext.at("AUTH"), "LOGIN PLAIN");
  EXPECT_EQ(ext.at("SIZE"), "1000");
  EXPECT_EQ(ext.at("STARTTLS"), "");
  EXPECT_TRUE(parseExtensions(Reply{250, "single line"}).empty());
}

TEST(SplitHostPort, NamesAddressesAndBrackets) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(splitHostPort("smtp.example:587").value(), (Pair{"smtp.example", "587"}));
  EXPECT_EQ(splitHostPort("127.0.0.1:25").value(), (Pair{"127.0.0.1", "25"}));
  EXPECT_EQ(splitHostPort("[::1]:2525").value(), (Pair{"::1", "2525"}));
  // In order: no colon, nothing after the colon, an IPv6 address without brackets, and an opening
  // bracket that is never closed.
  for (const char* bad : {"smtp.example", "smtp.example:", "::1:25", "[::1:25"}) {
    EXPECT_FALSE(splitHostPort(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace smtp
