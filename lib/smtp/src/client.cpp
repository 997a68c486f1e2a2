#include "smtp/client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <exception>
#include <future>
#include <optional>
#include <thread>

#include "smtp/dialogue.hpp"

namespace smtp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Milliseconds = std::chrono::milliseconds;

// Servers keep lines far shorter (RFC 5321 allows 512 octets); the cap only
// stops a peer from filling memory with one endless line.
constexpr std::size_t kMaxLineLength = 64 * 1024;

std::string describeLimit(Milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// One connection to the server: the socket, the TLS layer once STARTTLS has
// run, and a watchdog that closes the socket when a step overruns its limit,
// which ends whatever operation is waiting on it. Lives on the I/O thread only.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(const asio::any_io_executor& executor)
      : resolver_(executor), socket_(executor), timer_(executor) {}

  // Runs an operation on the TLS layer once there is one, else on the socket.
  template <class Operation>
  auto onStream(Operation operation) {
    return tls_ ? operation(*tls_) : operation(socket_);
  }

  // Starts the time limit of one step; `timeoutText` is the error of every
  // operation that fails because of it, this one and all after it.
  void arm(Milliseconds limit, std::string timeoutText) {
    const unsigned generation = ++generation_;
    timeoutText_ = std::move(timeoutText);
    timer_.expires_after(limit);
    timer_.async_wait([weak = weak_from_this(), generation](const error_code& ec) {
      const auto self = weak.lock();
      // A wait that completed before being re-armed still arrives with success.
      if (ec || !self || self->generation_ != generation) return;
      self->expired_ = true;
      self->close();
    });
  }

  void disarm() {
    ++generation_;
    timer_.cancel();
  }

  void close() {
    error_code ignored;
    resolver_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  asio::awaitable<base::Status> connect(const std::string& host, const std::string& port) {
    error_code ec;
    const auto endpoints = co_await resolver_.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return failure(ec, "resolving \"" + host + "\"");
    co_await asio::async_connect(socket_, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return failure(ec, "connecting to " + host + " port " + port);
    co_return base::Status{};
  }

  // Writes `data` (if any) and reads the reply to it.
  asio::awaitable<base::Result<Reply>> exchange(const std::string& data) {
    if (!data.empty()) {
      error_code ec;
      co_await onStream([&](auto& stream) {
        return asio::async_write(stream, asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
      });
      if (ec) co_return failure(ec, "writing to the server");
    }
    co_return co_await readReply();
  }

  asio::awaitable<base::Status> startTls(const std::string& host) {
    // Anything the server sent after its STARTTLS reply came in the clear and
    // must not be taken for replies over TLS.
    if (!buffer_.empty()) co_return base::fail("smtp: unexpected data after the STARTTLS reply");
    try {
      tlsContext_.emplace(asio::ssl::context::tls_client);
    } catch (const std::exception& e) {
      co_return base::fail(std::string("smtp: TLS setup: ") + e.what());
    }
    SSL_CTX_set_min_proto_version(tlsContext_->native_handle(), TLS1_2_VERSION);
    error_code ec;
    tlsContext_->set_default_verify_paths(ec);  // reads SSL_CERT_FILE / SSL_CERT_DIR
    if (ec) co_return base::fail("smtp: loading the trust store: " + ec.message());
    tlsContext_->set_verify_mode(asio::ssl::verify_peer);
    tls_.emplace(socket_, *tlsContext_);
    SSL* ssl = tls_->native_handle();
    if (!verifyNameFor(ssl, host)) co_return base::fail("smtp: TLS setup: cannot verify for \"" + host + "\"");

    co_await tls_->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) co_return base::Status{};
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK && !expired_) {
      co_return base::fail(std::string("smtp: TLS handshake: certificate of \"") + host +
                           "\" not accepted: " + X509_verify_cert_error_string(verify));
    }
    co_return failure(ec, "TLS handshake");
  }

 private:
  // A name goes out as SNI and must match the certificate's DNS names; an
  // address literal must match its IP addresses (SNI carries no addresses).
  static bool verifyNameFor(SSL* ssl, const std::string& host) {
    error_code notAnAddress;
    asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
  }

  asio::awaitable<base::Result<Reply>> readReply() {
    ReplyParser parser;
    for (;;) {
      error_code ec;
      const std::size_t length = co_await onStream([&](auto& stream) {
        return asio::async_read_until(stream, asio::dynamic_buffer(buffer_, kMaxLineLength), '\n',
                                      asio::redirect_error(asio::use_awaitable, ec));
      });
      if (ec == asio::error::not_found) co_return base::fail("smtp: reply line too long");
      if (ec) co_return failure(ec, "reading the reply");
      std::string_view line(buffer_.data(), length - 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      auto complete = parser.addLine(line);
      buffer_.erase(0, length);
      if (!complete) co_return base::fail(std::move(complete.error()));
      if (*complete) co_return parser.take();
    }
  }

  std::unexpected<base::Error> failure(const error_code& ec, const std::string& doing) const {
    if (expired_) return base::fail(timeoutText_);
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
      return base::fail("smtp: " + doing + ": connection closed by the server");
    }
    return base::fail("smtp: " + doing + ": " + ec.message());
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::optional<asio::ssl::context> tlsContext_;
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
  std::string buffer_;  // received bytes not yet taken as reply lines
  std::string timeoutText_;
  bool expired_ = false;
  unsigned generation_ = 0;
};

asio::awaitable<base::Status> runSend(Settings settings, SendRequest request) {
  auto hostPort = splitHostPort(request.address);
  if (!hostPort) co_return base::fail(std::move(hostPort.error()));
  const auto& [host, port] = *hostPort;

  Dialogue dialogue(Envelope{host, std::move(request.sender), std::move(request.recipients), std::move(request.message),
                             std::move(request.auth)});
  Step step = dialogue.begin();
  if (step.kind == Step::Kind::kFail) co_return base::fail(std::move(step.error));

  const auto connection = std::make_shared<Connection>(co_await asio::this_coro::executor);
  connection->arm(settings.connectTimeout, "smtp: could not connect to " + request.address + " within " +
                                               describeLimit(settings.connectTimeout));
  const base::Status connected = co_await connection->connect(host, port);
  connection->disarm();
  if (!connected) co_return connected;

  const std::string noReply = "smtp: no reply from the server within " + describeLimit(settings.replyTimeout);
  for (;;) {
    switch (step.kind) {
      case Step::Kind::kDone: connection->close(); co_return base::Status{};
      case Step::Kind::kFail: connection->close(); co_return base::fail(std::move(step.error));
      case Step::Kind::kStartTls: {
        connection->arm(settings.replyTimeout,
                        "smtp: TLS handshake did not finish within " + describeLimit(settings.replyTimeout));
        const base::Status started = co_await connection->startTls(host);
        connection->disarm();
        step = started ? dialogue.onTlsStarted() : dialogue.onIoError(started.error());
        break;
      }
      case Step::Kind::kExchange: {
        connection->arm(settings.replyTimeout, noReply);
        const base::Result<Reply> reply = co_await connection->exchange(step.data);
        connection->disarm();
        step = reply ? dialogue.onReply(*reply) : dialogue.onIoError(reply.error());
        break;
      }
    }
  }
}

base::Error errorOf(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return base::Error{std::string("smtp: ") + e.what()};
  } catch (...) {
    return base::Error{"smtp: unknown failure"};
  }
}

}  // namespace

struct Client::Impl {
  explicit Impl(Settings s) : settings(s), io(1), work(asio::make_work_guard(io)), wake(io) {}

  Settings settings;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::steady_timer wake;  // Schedule's task; touched on the I/O thread only
  std::thread thread;
};

Client::Client(Settings settings) : impl_(std::make_unique<Impl>(settings)) {
  impl_->thread = std::thread([io = &impl_->io] {
    for (;;) {  // a throwing handler must not take the other sends down with it
      try {
        io->run();
        return;
      } catch (...) {
      }
    }
  });
}

Client::~Client() {
  if (!impl_->thread.joinable()) return;  // stopped
  asio::post(impl_->io, [impl = impl_.get()] { impl->wake.cancel(); });
  impl_->work.reset();
  impl_->thread.join();
}

void Client::schedule(std::chrono::steady_clock::time_point at, std::function<void()> task) {
  asio::post(impl_->io, [impl = impl_.get(), at, task = std::move(task)]() mutable {
    impl->wake.expires_at(at);  // cancels the task waiting before
    impl->wake.async_wait([task = std::move(task)](error_code ec) {
      if (!ec) task();
    });
  });
}

void Client::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
}

void Client::sendAsync(SendRequest request, std::function<void(base::Status)> done) {
  asio::co_spawn(impl_->io, runSend(impl_->settings, std::move(request)),
                 [done = std::move(done)](std::exception_ptr exception, base::Status status) {
                   if (exception) status = base::fail(errorOf(exception));
                   done(std::move(status));
                 });
}

base::Status Client::send(const SendRequest& request) {
  std::promise<base::Status> result;
  std::future<base::Status> finished = result.get_future();
  sendAsync(request, [&result](base::Status status) { result.set_value(std::move(status)); });
  return finished.get();
}

}  // namespace smtp
