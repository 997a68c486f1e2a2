#pragma once
// Sends mail over SMTP: one connection per send, STARTTLS when the server
// offers it (the certificate verified for the host name against the system
// trust store; SSL_CERT_FILE and SSL_CERT_DIR are honoured), authentication
// through an IAuth hook.
//
// A Client owns one I/O thread on which every send runs as a coroutine; a
// send waiting for the server holds no thread, so any number of sends may be
// in flight at once. Make one Client per process and share it.
//
// Thread safety: Send, SendAsync and Schedule may be called from any thread
// at the same time. Destroying the Client waits for the sends in flight to
// end (each is bounded by the time limits), drops a scheduled task and must
// not race with new calls.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "smtp/auth.hpp"

namespace smtp {

struct Settings {
  // From the first connection attempt (name resolution included) to an open socket.
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  // For each step of the dialogue: writing a command and reading its whole
  // reply, reading the greeting, or the TLS handshake.
  std::chrono::milliseconds replyTimeout{std::chrono::seconds(30)};
};

struct SendRequest {
  std::string address;          // "host:port" or "[v6]:port"
  std::shared_ptr<IAuth> auth;  // null: no authentication; used by this send only
  std::string sender;
  std::vector<std::string> recipients;
  std::string message;  // header and body as written; bare LF is fine
};

class Client {
 public:
  explicit Client(Settings settings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs the whole dialogue and returns when it is over: success once the
  // server has accepted the message and answered QUIT, otherwise the first
  // error (a reply error carries the reply code in Error::code). Blocks the
  // calling thread only; never call it from a SendAsync callback, which runs
  // on the I/O thread it would wait for.
  base::Status send(const SendRequest& request);

  // The same without waiting: `done` runs on the I/O thread when the send is
  // over and must not block.
  void sendAsync(SendRequest request, std::function<void(base::Status)> done);

  // Runs `task` on the I/O thread at `at` (at once when that has passed). One
  // task at a time: a call replaces a task not yet run. `task` must not block.
  void schedule(std::chrono::steady_clock::time_point at, std::function<void()> task);

  // Ends the I/O thread now and returns once it has ended: sends in flight
  // stop where they are and their callbacks never run, a scheduled task is
  // dropped. For a stop that cannot wait any longer; no call may follow.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace smtp
