// The network side of the server: listening, one coroutine per connection,
// reading with Beast's parser, handing handlers to the blocking pool, and
// writing the answer. The only file of the library that sees Asio or Beast.
//
// Worker model. Connections are spread round-robin over one io_context per
// I/O thread. A request whose walk meets only the shipped, non-blocking steps
// (static files, cross-origin, access check, the end of the walk) is answered
// on its I/O thread. A request that reaches a user handler, and every call of
// a user error handler, runs on the elastic blocking pool while the
// connection's coroutine waits; the I/O thread meanwhile serves the others.

#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "blocking_pool.hpp"
#include "builtin_step.hpp"
#include "exchange.hpp"
#include "http/http_error.hpp"
#include "http_date.hpp"
#include "route_table.hpp"
#include "static_files.hpp"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr auto kAsTuple = asio::as_tuple(use_awaitable);
// The file-descriptor limit the process asks for, as far as the hard limit allows.
constexpr rlim_t kWantedOpenFiles = 262144;
constexpr int kListenBacklog = 4096;
// After a failed read the client may still be sending; reading what it sends
// for a moment lets it see our answer instead of a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 1 << 20;
// A pause after a failed accept (out of descriptors) so the loop does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kWantedOpenFiles : std::min(kWantedOpenFiles, limit.rlim_max);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

struct ListenAddress {
  std::string host;
  unsigned short port = 0;
};

base::Result<ListenAddress> ParseAddress(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return base::fail("listen " + std::string(address) + ": missing port");
  ListenAddress parsed;
  parsed.host = std::string(address.substr(0, colon));
  const std::string_view port = address.substr(colon + 1);
  if (port.empty()) return parsed;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return base::fail("listen " + std::string(address) + ": invalid port");
  }
  parsed.port = static_cast<unsigned short>(value);
  return parsed;
}

std::string_view ReasonPhrase(int status) {
  const std::string_view reason = beast::http::obsolete_reason(static_cast<beast::http::status>(status));
  return reason == "<unknown-status>" ? std::string_view("Unknown") : reason;
}

// The date changes once a second; formatting it for every answer would not.
std::string_view CurrentDate() {
  thread_local std::time_t formattedAt = 0;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != formattedAt) {
    formattedAt = now;
    text = detail::FormatHttpDate(now);
  }
  return text;
}

bool StatusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// A header value must not break out of its line.
void AppendHeaderValue(std::string& out, std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    out.append(value);
    return;
  }
  for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

std::string SerializeHead(const detail::ResponseData& response, bool keepAlive, bool http10) {
  std::string head;
  head.reserve(256);
  head.append("HTTP/1.1 ");
  head.append(std::to_string(response.status));
  head.push_back(' ');
  head.append(ReasonPhrase(response.status));
  head.append("\r\n");
  bool hasDate = false;
  for (const auto& [name, value] : response.headers) {
    if (detail::EqualsFolded(name, "Content-Length") || detail::EqualsFolded(name, "Transfer-Encoding") ||
        detail::EqualsFolded(name, "Connection")) {
      continue;
    }
    hasDate = hasDate || detail::EqualsFolded(name, "Date");
    head.append(name);
    head.append(": ");
    AppendHeaderValue(head, value);
    head.append("\r\n");
  }
  if (!hasDate) {
    head.append("Date: ");
    head.append(CurrentDate());
    head.append("\r\n");
  }
  if (!StatusHasNoBody(response.status)) {
    head.append("Content-Length: ");
    head.append(std::to_string(response.bodyView().size()));
    head.append("\r\n");
  }
  if (!keepAlive) {
    head.append("Connection: close\r\n");
  } else if (http10) {
    head.append("Connection: keep-alive\r\n");
  }
  head.append("\r\n");
  return head;
}

base::Error ReadFailure(const beast::error_code& ec) {
  if (ec == beast::http::error::header_limit) return HttpError(431, "Request Header Fields Too Large");
  if (ec == beast::http::error::body_limit) return HttpError(413, "Request Entity Too Large");
  if (ec == beast::error::timeout) return HttpError(408, "Request Timeout");
  return HttpError(400, "Bad Request");
}

// Failures after which nobody is left to read an answer.
bool PeerIsGone(const beast::error_code& ec) {
  return ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec.category() == asio::error::get_system_category();
}

using Parser = beast::http::request_parser<beast::http::string_body>;

detail::RequestView ViewOf(Parser& parser) {
  detail::RequestView view;
  if (!parser.is_header_done()) return view;
  auto& message = parser.get();
  view.method = std::string_view(message.method_string().data(), message.method_string().size());
  view.target = std::string_view(message.target().data(), message.target().size());
  view.headers.reserve(16);
  for (const auto& field : message) {
    view.headers.emplace_back(std::string_view(field.name_string().data(), field.name_string().size()),
                              std::string_view(field.value().data(), field.value().size()));
  }
  if (parser.is_done()) view.body = std::move(message.body());
  return view;
}

bool ExpectsContinue(const Parser& parser) {
  const auto expect = parser.get()[beast::http::field::expect];
  return detail::EqualsFolded(std::string_view(expect.data(), expect.size()), "100-continue");
}

}  // namespace

struct Outgoing;

struct Server::Impl {
  explicit Impl(ServerSettings s)
      : settings(std::move(s)), pool(std::max(1u, std::thread::hardware_concurrency())) {}

  awaitable<void> acceptLoop();
  awaitable<void> serve(tcp::socket socket);
  awaitable<beast::error_code> respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive, bool http10);
  awaitable<beast::error_code> writeRest(tcp::socket& socket, Outgoing& out);
  awaitable<void> answerReadFailure(tcp::socket& socket, Parser& parser, const beast::error_code& ec);
  awaitable<void> drain(tcp::socket& socket);
  template <class Work>
  awaitable<void> offload(Work& work);

  asio::io_context& nextContext() { return *contexts[nextIndex++ % contexts.size()]; }

  ServerSettings settings;
  detail::RouteTable routes;
  // Declared before the contexts: destroyed after them, and idle by then.
  detail::BlockingPool pool;
  std::atomic<std::size_t> connections{0};
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::vector<std::thread> threads;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::size_t nextIndex = 0;
  std::mutex lifecycle;
  bool started = false;
  bool stopped = false;
};

// Runs `work` on the blocking pool and resumes the coroutine on its own
// executor afterwards. `work` lives in the waiting coroutine's frame.
template <class Work>
awaitable<void> Server::Impl::offload(Work& work) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &work](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        pool.submit([&work, handler = std::move(handler), executor]() mutable {
          work();
          asio::post(executor, std::move(handler));
        });
      },
      use_awaitable);
}

// The answer as it goes out: the serialised head, the body, and how much of
// both a pool thread already wrote.
struct Outgoing {
  std::string head;
  std::string_view body;
  std::size_t sent = 0;

  std::array<asio::const_buffer, 2> buffers() const {
    return {asio::buffer(head), asio::buffer(body.data(), body.size())};
  }
};

static Outgoing PrepareAnswer(const detail::Exchange& exchange, bool keepAlive, bool http10) {
  Outgoing out;
  const detail::ResponseData& response = const_cast<detail::Exchange&>(exchange).response();
  out.head = SerializeHead(response, keepAlive, http10);
  const bool withBody = exchange.methodIndex() != 1 && !StatusHasNoBody(response.status);
  if (withBody) out.body = response.bodyView();
  return out;
}

// Sends what the socket takes without waiting. Called on a pool thread while
// the connection's coroutine is suspended, so nothing else uses the socket;
// it spares the client the hand-back to the I/O thread before its answer goes.
static void WriteWhatFits(tcp::socket& socket, Outgoing& out) {
  beast::error_code ec;
  out.sent = socket.write_some(out.buffers(), ec);
  if (ec) out.sent = 0;
}

awaitable<beast::error_code> Server::Impl::respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive,
                                                   bool http10) {
  Outgoing out;
  if (exchange.methodIndex() < 0) {
    exchange.status(400);
    exchange.send("Invalid http method", detail::kPlainText);
  } else if (!exchange.walkIsNonBlocking()) {
    auto walk = [&] {
      const base::Status result = exchange.dispatch();
      if (!result) exchange.answerError(result.error());
      out = PrepareAnswer(exchange, keepAlive, http10);
      WriteWhatFits(socket, out);
    };
    co_await offload(walk);
    co_return co_await writeRest(socket, out);
  } else if (const base::Status result = exchange.dispatch(); !result) {
    if (exchange.errorHandlerMayBlock()) {
      auto answer = [&] { exchange.answerError(result.error()); };
      co_await offload(answer);
    } else {
      exchange.answerError(result.error());
    }
  }
  out = PrepareAnswer(exchange, keepAlive, http10);
  co_return co_await writeRest(socket, out);
}

awaitable<beast::error_code> Server::Impl::writeRest(tcp::socket& socket, Outgoing& out) {
  const std::array<asio::const_buffer, 2> all = out.buffers();
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(all);
  rest.consume(out.sent);
  if (beast::buffer_bytes(rest) == 0) co_return beast::error_code{};
  auto [ec, written] = co_await asio::async_write(socket, rest, kAsTuple);
  co_return ec;
}

awaitable<void> Server::Impl::drain(tcp::socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(socket.get_executor(), kDrainTime);
  auto discard = [&socket]() -> awaitable<void> {
    std::array<char, 16384> sink{};
    std::size_t total = 0;
    while (total < kDrainBytes) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), kAsTuple);
      if (ec) co_return;
      total += n;
    }
  };
  co_await (discard() || deadline.async_wait(use_awaitable));
}

awaitable<void> Server::Impl::answerReadFailure(tcp::socket& socket, Parser& parser, const beast::error_code& ec) {
  detail::Exchange exchange(routes, settings, ViewOf(parser));
  const base::Error failure = ReadFailure(ec);
  if (exchange.errorHandlerMayBlock()) {
    auto answer = [&exchange, &failure] { exchange.answerError(failure); };
    co_await offload(answer);
  } else {
    exchange.answerError(failure);
  }
  Outgoing out = PrepareAnswer(exchange, false, false);
  const beast::error_code written = co_await writeRest(socket, out);
  if (!written) co_await drain(socket);
}

awaitable<void> Server::Impl::serve(tcp::socket socket) {
  // Counted from accept to the end of this coroutine, however it ends.
  struct ConnectionSlot {
    std::atomic<std::size_t>& count;
    ~ConnectionSlot() { count.fetch_sub(1, std::memory_order_relaxed); }
  } slot{connections};

  // Pool threads write answers without waiting (see WriteWhatFits).
  beast::error_code nonBlocking;
  socket.non_blocking(true, nonBlocking);
  beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.readBufferSize));
    parser.body_limit(settings.bodyLimit);
    auto [ec, n] = co_await beast::http::async_read_header(socket, buffer, parser, kAsTuple);
    if (!ec && !parser.is_done()) {
      if (ExpectsContinue(parser)) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        std::tie(ec, n) = co_await asio::async_write(socket, asio::buffer(kContinue), kAsTuple);
      }
      if (!ec) std::tie(ec, n) = co_await beast::http::async_read(socket, buffer, parser, kAsTuple);
    }
    if (ec) {
      if (!PeerIsGone(ec)) co_await answerReadFailure(socket, parser, ec);
      break;
    }
    const bool keepAlive = parser.get().keep_alive();
    const bool http10 = parser.get().version() == 10;
    detail::Exchange exchange(routes, settings, ViewOf(parser));
    const beast::error_code written = co_await respond(socket, exchange, keepAlive, http10);
    if (written || !keepAlive) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

awaitable<void> Server::Impl::acceptLoop() {
  for (;;) {
    asio::io_context& context = nextContext();
    auto [ec, socket] = co_await acceptor->async_accept(context, kAsTuple);
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      asio::steady_timer pause(acceptor->get_executor(), kAcceptRetryPause);
      co_await pause.async_wait(kAsTuple);
      continue;
    }
    if (connections.fetch_add(1, std::memory_order_relaxed) >= settings.maxConnections) {
      connections.fetch_sub(1, std::memory_order_relaxed);
      continue;  // the socket closes as it goes out of scope
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(context, serve(std::move(socket)), [](std::exception_ptr) {});
  }
}

// --- Server -------------------------------------------------------------

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
  if (!impl_->settings.views) return;
  const base::Status loaded = impl_->settings.views->load();
  if (!loaded) std::printf("views: %s\n", loaded.error().message.c_str());
  std::fflush(stdout);
}

Server::~Server() { stop(); }

void Server::add(std::string_view method, std::string_view pattern, Handler handler) {
  const int index = detail::MethodIndex(method);
  if (index < 0) return;
  impl_->routes.addRoute(index, pattern, std::move(handler));
}

void Server::all(std::string_view pattern, Handler handler) {
  for (std::size_t m = 0; m < detail::kMethods.size(); ++m) impl_->routes.addRoute(static_cast<int>(m), pattern, handler);
}

void Server::use(std::string_view prefix, Handler step) {
  for (std::size_t m = 0; m < detail::kMethods.size(); ++m) impl_->routes.addPrefix(static_cast<int>(m), prefix, step);
}

Group Server::group(std::string_view prefix, Handler entry) {
  use(prefix, std::move(entry));
  return Group(*this, std::string(prefix));
}

void Server::staticFiles(std::string_view prefix, std::string_view directory) {
  auto files = std::make_shared<detail::StaticFiles>(prefix, directory);
  Handler step = detail::MakeBuiltinStep([files](RequestContext& ctx) { return files->serve(ctx); });
  impl_->routes.addPrefix(detail::MethodIndex("GET"), prefix, step);
  impl_->routes.addPrefix(detail::MethodIndex("HEAD"), prefix, step);
}

base::Result<unsigned short> Server::start(std::string_view address) {
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->started) return base::fail("listen " + std::string(address) + ": server already started");
  const base::Result<ListenAddress> parsed = ParseAddress(address);
  if (!parsed) return base::fail(parsed.error());

  RaiseOpenFileLimit();
  // A client that hangs up while we write must cost an error code, not the process.
  ::signal(SIGPIPE, SIG_IGN);

  const unsigned ioThreads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < ioThreads; ++i) {
    impl_->contexts.push_back(std::make_unique<asio::io_context>(1));
    impl_->keepRunning.push_back(asio::make_work_guard(*impl_->contexts.back()));
  }
  beast::error_code ec;
  const asio::ip::address_v4 host =
      parsed->host.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(parsed->host, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  auto acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts[0]);
  const tcp::endpoint endpoint(host, parsed->port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(kListenBacklog, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  const unsigned short port = acceptor->local_endpoint().port();
  impl_->acceptor = std::move(acceptor);
  impl_->started = true;

  asio::co_spawn(*impl_->contexts[0], impl_->acceptLoop(), asio::detached);
  for (auto& context : impl_->contexts) {
    impl_->threads.emplace_back([&context] { context->run(); });
  }
  return port;
}

base::Status Server::listen(std::string_view address) {
  const base::Result<unsigned short> port = start(address);
  if (!port) return base::fail(port.error());
  for (std::thread& thread : impl_->threads) thread.join();
  return base::fail("listen " + std::string(address) + ": server stopped");
}

void Server::stop() {
  std::lock_guard lock(impl_->lifecycle);
  if (!impl_->started || impl_->stopped) return;
  impl_->stopped = true;
  impl_->keepRunning.clear();
  for (auto& context : impl_->contexts) context->stop();
  for (std::thread& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
  beast::error_code ignored;
  impl_->acceptor->close(ignored);
  // Handlers still running finish before anything they use goes away.
  impl_->pool.waitIdle();
}

// --- Group --------------------------------------------------------------

void Group::add(std::string_view method, std::string_view pattern, Handler handler) {
  server_.add(method, prefix_ + std::string(pattern), std::move(handler));
}

void Group::all(std::string_view pattern, Handler handler) { server_.all(prefix_ + std::string(pattern), std::move(handler)); }

}  // namespace http
