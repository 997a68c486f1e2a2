#pragma once
// The SMTP dialogue of one send as a pure state machine: replies in, the next
// action out. It opens no socket and keeps no clock; the client performs each
// action and reports what came of it. Pure helpers of the dialogue (command
// framing, the data encoding, extension parsing) are exposed for tests.
//
// Not thread safe; one Dialogue per send, driven by one caller.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "smtp/auth.hpp"
#include "smtp/reply.hpp"

namespace smtp {

// What one send delivers.
struct Envelope {
  std::string host;  // the host name connected to: verified under TLS, told to the hook
  std::string sender;
  std::vector<std::string> recipients;
  std::string message;          // the message as written; encoded for DATA by the dialogue
  std::shared_ptr<IAuth> auth;  // null: no authentication
};

// What the client does next.
struct Step {
  enum class Kind {
    kExchange,  // write `data` (nothing when empty), then read one reply -> OnReply
    kStartTls,  // perform the TLS client handshake -> OnTlsStarted
    kDone,      // close the connection: the send succeeded
    kFail,      // close the connection: the send failed with `error`
  };
  Kind kind = Kind::kFail;
  std::string data;
  base::Error error;
};

class Dialogue {
 public:
  explicit Dialogue(Envelope envelope);

  // The first action, before any connection exists: kFail when an address
  // cannot be written into a command line, else kExchange with no data (read
  // the greeting).
  Step begin();
  Step onReply(const Reply& reply);
  Step onTlsStarted();
  // A failed write, read, handshake or a malformed reply. Ends the send with
  // that error, except where the dialogue can still recover (HELO after a
  // failed EHLO) or is already winding down a failed authentication.
  Step onIoError(base::Error error);

  bool tls() const { return tls_; }

 private:
  enum class State {
    kGreeting,
    kEhlo,
    kHelo,
    kStartTls,
    kTlsHandshake,
    kEhloAfterTls,
    kAuth,
    kMail,
    kRcpt,
    kData,
    kDataEnd,
    kQuit,
    kCancelAuth,
    kQuitAfterFailure,
    kOver,
  };

  Step exchange(State next, std::string command);
  Step fail(base::Error error);
  Step afterHello();
  Step afterTls();
  Step startAuth();
  Step onAuthReply(const Reply& reply);
  Step cancelAuth(base::Error error);
  Step sendMailFrom();
  Step sendRecipient();
  bool hasExtension(std::string_view keyword) const;

  Envelope envelope_;
  State state_ = State::kGreeting;
  bool tls_ = false;
  bool knowsExtensions_ = false;
  std::map<std::string, std::string, std::less<>> extensions_;
  std::size_t nextRecipient_ = 0;
  int authRounds_ = 0;
  base::Error pending_;  // the error a winding-down exchange will end with
};

// The name given in EHLO and HELO.
inline constexpr std::string_view kHelloName = "localhost";

// Extensions of an EHLO reply: every line after the first, keyword (upper
// case) to parameters ("" when none).
std::map<std::string, std::string, std::less<>> parseExtensions(const Reply& ehloReply);

// The message as DATA carries it, including the final ".": bare LF becomes
// CR LF, a "." opening a line is doubled, a CR LF is added when the message
// does not end at a line start.
std::string encodeData(std::string_view message);

// "host:port" or "[v6]:port" split in two; an error when there is no port.
base::Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address);

}  // namespace smtp
