/*
 * Runs whole sends through Client over loopback sockets, against an SmtpPeer or a hand-written
 * server. The cases cover a login over TLS, certificates that must be rejected, connection
 * failures, clear-text data behind the STARTTLS reply, the reply time limit and concurrent sends.
 * RequestTo() builds the request with a PeerLogin hook, and the checks look at the returned status
 * and, where mail matters, at what the peer recorded. Where a CA is to be trusted, TrustedCa is
 * set up before the send and lives until after it.
 */
#include "smtp/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "smtp_peer.hpp"

namespace smtp {
namespace {

using smtp_test::SmtpPeer;
using smtp_test::TestCertificates;
using smtp_test::TrustedCa;

// Answers the peer's LOGIN challenges with its fixed account.
class PeerLogin : public IAuth {
 public:
  // LOGIN has the server ask first, so the initial response is empty and the client sends just
  // "AUTH LOGIN".
  base::Result<AuthStart> start(const ServerInfo&) override { return AuthStart{"LOGIN", ""}; }
  base::Result<std::optional<std::string>> next(std::string_view fromServer, bool more) override {
    if (!more) return std::nullopt;
    if (fromServer == "Username:") return std::optional<std::string>(smtp_test::kPeerUser);
    if (fromServer == "Password:") return std::optional<std::string>(smtp_test::kPeerPassword);
    return base::fail("unexpected challenge");
  }
};

// The default message has bare LF line ends, so a delivered copy with CRLF shows that the encoding
// step ran.
SendRequest RequestTo(const std::string& address, std::string message = "Subject: t\n\nhello\n") {
  return SendRequest{
      address, std::make_shared<PeerLogin>(), smtp_test::kPeerUser, {"admin@peer.test"}, std::move(message)};
}

TEST(Client, StartTlsWithTrustedCertificateThenLogin) {
  TestCertificates certs("IP:127.0.0.1");
  ASSERT_TRUE(certs.ok());
  auto options = certs.peerOptions();
  options.push_back("--auth-require-tls");
  SmtpPeer peer(options);
  ASSERT_TRUE(peer.started());
  TrustedCa trust(certs.caFile());
  Client client;

  const base::Status sent = client.send(RequestTo(peer.address()));
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  const auto envelope = peer.Envelope(1);
  EXPECT_EQ(envelope.at("tls"), std::vector<std::string>{"yes"});
  EXPECT_EQ(envelope.at("login"), std::vector<std::string>{smtp_test::kPeerUser});
  EXPECT_EQ(envelope.at("password"), std::vector<std::string>{smtp_test::kPeerPassword});
  EXPECT_EQ(peer.Message(1), "Subject: t\r\n\r\nhello\r\n");
}

TEST(Client, TlsHandshakeFailsForUntrustedOrMisnamedCertificate) {
  struct Case {
    const char* name;
    const char* subjectAltName;
    bool trustCa;
  };
  for (const Case& c : {Case{"CA not trusted", "IP:127.0.0.1", false},
                        Case{"certificate for another name", "DNS:other.test,IP:10.0.0.1", true}}) {
    TestCertificates certs(c.subjectAltName);
    ASSERT_TRUE(certs.ok());
    SmtpPeer peer(certs.peerOptions());
    ASSERT_TRUE(peer.started());
    std::optional<TrustedCa> trust;
    if (c.trustCa) trust.emplace(certs.caFile());
    Client client;
    const base::Status sent = client.send(RequestTo(peer.address()));
    ASSERT_FALSE(sent.has_value()) << c.name;
    EXPECT_TRUE(sent.error().message.starts_with("smtp: TLS handshake: certificate of \"127.0.0.1\" not accepted"))
        << c.name << ": " << sent.error().message;
    // A failed handshake must end the send; going on in clear text could deliver a message here.
    EXPECT_EQ(peer.MessageCount(), 0) << c.name;
  }
}

TEST(Client, ConnectionErrors) {
  Client client;
  auto closed = std::make_unique<SmtpPeer>();  // started, then gone: its port refuses connections
  ASSERT_TRUE(closed->started());
  const std::string deadAddress = closed->address();
  closed.reset();

  const base::Status refused = client.send(RequestTo(deadAddress));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message.starts_with("smtp: connecting to 127.0.0.1 port")) << refused.error().message;

  const base::Status noPort = client.send(RequestTo("127.0.0.1"));
  ASSERT_FALSE(noPort.has_value());
  EXPECT_EQ(noPort.error().message, "smtp: address \"127.0.0.1\" is not host:port");
}

// A server (or someone between it and us) that sends forged replies right
// behind its STARTTLS answer, still in the clear: they must not be believed.
TEST(Client, ClearTextBytesAfterTheStartTlsReplyEndTheSend) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() below reads it back into addr for the
  // client's address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread peer([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    // If the client has already hung up, MSG_NOSIGNAL turns the write into an error instead of a
    // signal that kills the test.
    auto say = [fd](std::string_view text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); };
    auto hear = [fd] {
      char buf[512];
      (void)::recv(fd, buf, sizeof buf, 0);
    };
    say("220 ready\r\n");
    hear();  // EHLO
    say("250-peer\r\n250 STARTTLS\r\n");
    hear();  // STARTTLS
    // One send carries the 220 and the forged EHLO reply, so the extra bytes sit directly behind
    // the STARTTLS answer.
    say("220 go ahead\r\n250-peer\r\n250 AUTH LOGIN\r\n");
    hear();  // whatever comes next, or the close
    ::close(fd);
  });
  Client client(Settings{std::chrono::seconds(5), std::chrono::seconds(5)});
  const base::Status sent = client.send(RequestTo("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
  // Joining comes before the assertions: a fatal one returns from the test, and destroying a
  // joinable thread would terminate the program.
  peer.join();
  ::close(listener);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, "smtp: unexpected data after the STARTTLS reply");
}

TEST(Client, SilentServerFailsAfterTheReplyTimeLimit) {
  SmtpPeer silent({"--silent"});
  ASSERT_TRUE(silent.started());
  // The second value is the reply limit that the error message quotes.
  Client client(Settings{std::chrono::seconds(10), std::chrono::milliseconds(300)});
  const base::Status sent = client.send(RequestTo(silent.address()));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, "smtp: no reply from the server within 300 ms");
}

// One send stuck on a server that never greets holds no thread: sends to a
// working server, several at once, finish while it still waits.
TEST(Client, SendsProceedWhileAnotherWaitsOnASilentServer) {
  SmtpPeer peer;
  // Held by pointer so that the test can end this server while the send is still waiting.
  auto silent = std::make_unique<SmtpPeer>(std::vector<std::string>{"--silent"});
  ASSERT_TRUE(peer.started() && silent->started());
  Client client;  // default limits: the stuck send would wait 30 s

  std::promise<base::Status> stuck;
  std::atomic<bool> stuckDone = false;
  // The callback writes to locals by reference, so the test must wait for it before returning; the
  // future at the end does that.
  client.sendAsync(RequestTo(silent->address()), [&](base::Status status) {
    stuckDone = true;
    stuck.set_value(std::move(status));
  });

  constexpr int kSenders = 8;
  std::vector<std::future<base::Status>> sends;
  for (int i = 0; i < kSenders; ++i) {
    // The async policy gives each blocking send its own thread; deferred ones would run only in
    // get(), one after another.
    sends.push_back(std::async(std::launch::async, [&] { return client.send(RequestTo(peer.address())); }));
  }
  for (auto& s : sends) {
    const base::Status sent = s.get();
    EXPECT_TRUE(sent.has_value()) << sent.error().message;
  }
  EXPECT_EQ(peer.MessageCount(), kSenders);
  EXPECT_FALSE(stuckDone);

  silent.reset();  // the silent server goes away; the stuck send ends with it
  const base::Status ended = stuck.get_future().get();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().message, "smtp: reading the reply: connection closed by the server");
}

}  // namespace
}  // namespace smtp
