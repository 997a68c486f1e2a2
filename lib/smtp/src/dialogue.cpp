/*
 * Runs the client side of one SMTP send as a state machine that does no I/O itself: a Step tells
 * the caller what to send or to start TLS, and the caller feeds back a reply, a finished handshake
 * or an I/O error. begin() comes first and checks the addresses; from then on state_ decides how
 * onReply() judges a code. The path runs from the greeting through EHLO or HELO, optional STARTTLS
 * and AUTH, to MAIL, RCPT, DATA and QUIT. When authentication fails, pending_ keeps the error
 * while the closing commands go out.
 */
#include "smtp/dialogue.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/base64.hpp"

#include "smtp/error.hpp"

namespace smtp {
namespace {

// A server that keeps challenging is not going to accept us; stop asking the hook.
constexpr int kMaxAuthRounds = 16;

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at every single blank, so "LOGIN PLAIN" gives two words, two blanks in a row give an
// empty word between them, and empty input gives one empty word.
std::vector<std::string> splitOnBlank(std::string_view s) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find(' ', start), s.size());
    words.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

// Maps upper-cased keywords to the rest of their line: "auth LOGIN PLAIN" becomes AUTH with "LOGIN
// PLAIN", and a bare STARTTLS gets an empty value. A repeated keyword keeps its last parameters.
std::map<std::string, std::string, std::less<>> parseExtensions(const Reply& ehloReply) {
  std::map<std::string, std::string, std::less<>> extensions;
  std::string_view text = ehloReply.text;
  std::size_t lineEnd = text.find('\n');
  while (lineEnd != std::string_view::npos) {  // the first line is the server's greeting
    text.remove_prefix(lineEnd + 1);
    lineEnd = text.find('\n');
    const std::string_view line = text.substr(0, lineEnd);
    const std::size_t blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view params = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    extensions[base::ascii::upper(keyword)] = std::string(params);
  }
  return extensions;
}

std::string encodeData(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32 + 5);
  bool lineStart = true;
  char previous = '\0';
  for (const char c : message) {
    // A dot that opens a line is doubled, since a line holding a lone dot ends the message on the
    // wire.
    if (lineStart && c == '.') out += '.';
    // Only a bare LF gains a CR: "a\nb" becomes "a\r\nb", while an existing CRLF passes unchanged.
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    lineStart = c == '\n';
    previous = c;
  }
  // An unfinished last line is closed first, so that the final dot stands on a line of its own.
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

base::Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address) {
  const auto bad = [&] { return base::fail("smtp: address \"" + std::string(address) + "\" is not host:port"); };
  // The last colon splits off the port: "[::1]:2525" gives host "[::1]", whose brackets are then
  // stripped, and port "2525". The port is only checked for being non-empty.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return bad();
  std::string_view host = address.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return bad();
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return bad();  // a bare IPv6 literal needs brackets to tell its port apart
  }
  return std::pair{std::string(host), std::string(address.substr(colon + 1))};
}

Dialogue::Dialogue(Envelope envelope) : envelope_(std::move(envelope)) {}

Step Dialogue::begin() {
  // Addresses are pasted into MAIL and RCPT lines, where a CR or LF would end the command early
  // and turn the rest into another one.
  const bool badRecipient = std::ranges::any_of(envelope_.recipients, hasLineBreak);
  if (hasLineBreak(envelope_.sender) || badRecipient) {
    return fail(base::Error{std::string(kLineBreakInAddress)});
  }
  state_ = State::kGreeting;
  return Step{Step::Kind::kExchange};
}

Step Dialogue::onReply(const Reply& reply) {
  switch (state_) {
    case State::kGreeting:
      if (reply.code != 220) return fail(replyError(reply));
      return exchange(State::kEhlo, "EHLO " + std::string(kHelloName));
    case State::kEhlo:
      if (reply.code != 250) return exchange(State::kHelo, "HELO " + std::string(kHelloName));
      extensions_ = parseExtensions(reply);
      knowsExtensions_ = true;
      return afterHello();
    case State::kHelo:
      if (reply.code != 250) return fail(replyError(reply));
      extensions_.clear();
      knowsExtensions_ = false;
      return afterTls();
    case State::kStartTls:
      if (reply.code != 220) return fail(replyError(reply));
      state_ = State::kTlsHandshake;
      return Step{Step::Kind::kStartTls};
    case State::kEhloAfterTls:
      if (reply.code != 250) return fail(replyError(reply));
      // The whole map is replaced, so nothing learned before TLS, such as an AUTH list, carries
      // over.
      extensions_ = parseExtensions(reply);
      return afterTls();
    case State::kAuth: return onAuthReply(reply);
    case State::kMail:
      if (reply.code != 250) return fail(replyError(reply));
      return sendRecipient();
    case State::kRcpt:
      if (reply.code < 250 || reply.code > 259) return fail(replyError(reply));
      return sendRecipient();
    case State::kData:
      if (reply.code != 354) return fail(replyError(reply));
      state_ = State::kDataEnd;
      return Step{Step::Kind::kExchange, encodeData(envelope_.message)};
    case State::kDataEnd:
      if (reply.code != 250) return fail(replyError(reply));
      return exchange(State::kQuit, "QUIT");
    case State::kQuit:
      if (reply.code != 221) return fail(replyError(reply));
      state_ = State::kOver;
      return Step{Step::Kind::kDone};
    // The reply's code is ignored here and in the next state, because pending_ already holds the
    // error to report.
    case State::kCancelAuth: return exchange(State::kQuitAfterFailure, "QUIT");
    case State::kQuitAfterFailure: return fail(pending_);
    case State::kTlsHandshake:
    case State::kOver: break;
  }
  return fail(base::Error{"smtp: reply out of turn"});
}

Step Dialogue::onTlsStarted() {
  if (state_ != State::kTlsHandshake) return fail(base::Error{"smtp: TLS started out of turn"});
  tls_ = true;
  return exchange(State::kEhloAfterTls, "EHLO " + std::string(kHelloName));
}

Step Dialogue::onIoError(base::Error error) {
  switch (state_) {
    case State::kEhlo:  // EHLO failing for any reason falls back to HELO
      return exchange(State::kHelo, "HELO " + std::string(kHelloName));
    case State::kCancelAuth: return exchange(State::kQuitAfterFailure, "QUIT");
    case State::kQuitAfterFailure: return fail(pending_);
    default: return fail(std::move(error));
  }
}

Step Dialogue::exchange(State next, std::string command) {
  state_ = next;
  command += "\r\n";
  return Step{Step::Kind::kExchange, std::move(command)};
}

Step Dialogue::fail(base::Error error) {
  state_ = State::kOver;
  return Step{Step::Kind::kFail, {}, std::move(error)};
}

Step Dialogue::afterHello() {
  if (!tls_ && hasExtension("STARTTLS")) return exchange(State::kStartTls, "STARTTLS");
  return afterTls();
}

Step Dialogue::afterTls() {
  // After HELO no extension list exists, so a configured hook is skipped and the mail goes on
  // without login.
  if (envelope_.auth == nullptr || !knowsExtensions_) return sendMailFrom();
  if (!hasExtension("AUTH")) return fail(base::Error{std::string(kAuthNotSupported)});
  return startAuth();
}

Step Dialogue::startAuth() {
  const auto mechanisms = extensions_.find("AUTH");
  ServerInfo server{envelope_.host, tls_, splitOnBlank(mechanisms->second)};
  auto start = envelope_.auth->start(server);
  if (!start) {
    pending_ = std::move(start.error());
    return exchange(State::kQuitAfterFailure, "QUIT");
  }
  const std::string command = "AUTH " + start->mechanism + " " + base::encodeBase64(start->initialResponse);
  // With an empty initial response the command would end in a blank; trimming leaves "AUTH LOGIN".
  return exchange(State::kAuth, std::string(trimBlanks(command)));
}

Step Dialogue::onAuthReply(const Reply& reply) {
  std::string fromServer;
  if (reply.code == 334) {
    auto decoded = base::decodeBase64(reply.text);
    if (!decoded) return cancelAuth(base::Error{"smtp: challenge is not valid base64"});
    fromServer = std::move(*decoded);
  } else if (reply.code == 235) {
    fromServer = reply.text;
  } else {
    return cancelAuth(replyError(reply));
  }
  // Each 334 or 235 reply counts as a round, so the seventeenth is cancelled before the hook sees
  // it.
  if (++authRounds_ > kMaxAuthRounds) {
    return cancelAuth(base::Error{"smtp: authentication did not end"});
  }
  // The second argument is true for a challenge and false for the final 235, whose text is passed
  // on as it came, without base64 decoding.
  auto answer = envelope_.auth->next(fromServer, reply.code == 334);
  if (!answer) return cancelAuth(std::move(answer.error()));
  if (!answer->has_value()) return sendMailFrom();
  return exchange(State::kAuth, base::encodeBase64(**answer));
}

Step Dialogue::cancelAuth(base::Error error) {
  pending_ = std::move(error);
  return exchange(State::kCancelAuth, "*");
}

Step Dialogue::sendMailFrom() {
  std::string command = "MAIL FROM:<" + envelope_.sender + ">";
  if (hasExtension("8BITMIME")) command += " BODY=8BITMIME";
  if (hasExtension("SMTPUTF8")) command += " SMTPUTF8";
  nextRecipient_ = 0;
  return exchange(State::kMail, std::move(command));
}

Step Dialogue::sendRecipient() {
  // The index advances when a recipient is sent, not when it is accepted; the reply to the last
  // one finds it equal to the size and leads to DATA.
  if (nextRecipient_ == envelope_.recipients.size()) return exchange(State::kData, "DATA");
  return exchange(State::kRcpt, "RCPT TO:<" + envelope_.recipients[nextRecipient_++] + ">");
}

bool Dialogue::hasExtension(std::string_view keyword) const { return extensions_.find(keyword) != extensions_.end(); }

}  // namespace smtp
