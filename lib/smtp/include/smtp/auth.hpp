#pragma once
// The authentication hook. The client knows the AUTH command and its base64
// framing; the hook knows a mechanism. One object serves one send: the client
// calls Start once, then Next once for each server reply, until Next gives no
// answer or an error. Objects are used from one send at a time, never shared.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace smtp {

// What the client knows of the server when authentication begins.
struct ServerInfo {
  std::string host;                     // the host name the client connected to
  bool tls = false;                     // whether the connection is encrypted
  std::vector<std::string> mechanisms;  // the parameters of the AUTH extension
};

struct AuthStart {
  std::string mechanism;        // e.g. "LOGIN"
  std::string initialResponse;  // raw bytes; may be empty
};

class IAuth {
 public:
  virtual ~IAuth() = default;
  // An error here makes the client send QUIT and fail the send with that error.
  virtual base::Result<AuthStart> start(const ServerInfo& server) = 0;
  // `fromServer` is the decoded challenge (334) or the undecoded success text
  // (235); `more` is true while the server expects an answer. No answer ends
  // the exchange; an error makes the client cancel it with "*", then QUIT.
  virtual base::Result<std::optional<std::string>> next(std::string_view fromServer, bool more) = 0;
};

}  // namespace smtp
