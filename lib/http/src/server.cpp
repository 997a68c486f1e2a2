// The network side of the server: listening, one coroutine per connection,
// reading with Beast's parser, running the request chain, and writing the
// answer. The only file of the library that sees Asio or Beast.
//
// Worker model. One io_context is run by an elastic set of threads (see
// loop_threads.hpp). Every request, whether it meets user handlers or only
// the shipped steps, runs inline in its connection's coroutine, so a cheap
// handler costs no hand-over between threads. Before user code runs (a
// handler or the error handler) the set is told, and when too few threads
// would be left to run the loop another one starts first: a handler that
// blocks holds up its own thread and request only, while the others go on.
// A connection's coroutine has at most one operation outstanding at a time,
// so its socket and buffers need no strand even though any thread of the set
// may resume it.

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
#include <optional>
#include <thread>
#include <vector>

#include "builtin_step.hpp"
#include "exchange.hpp"
#include "http/http_error.hpp"
#include "http_date.hpp"
#include "loop_threads.hpp"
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
// Loop threads: as many as there are cores while nothing blocks, and never
// fewer than kFreeLoopThreads left outside user code, so that one thread can
// wait in the poller while another runs a completion.
constexpr std::size_t kFreeLoopThreads = 2;

std::size_t BaseLoopThreads() { return std::max<std::size_t>(kFreeLoopThreads, std::thread::hardware_concurrency()); }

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

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool HasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& field : headers) {
    if (detail::EqualsFolded(field.first, name)) return true;
  }
  return false;
}

void AppendHeader(std::string& head, std::string_view name, std::string_view value) {
  head.append(name);
  head.append(": ");
  AppendHeaderValue(head, value);
  head.append("\r\n");
}

// The headers every answer carries, from the settings and our own rules,
// unless the request chain set them.
void AppendDefaultHeaders(std::string& head, const HeaderList& set, const HeaderList& defaults) {
  for (const auto& [name, value] : defaults) {
    if (!HasHeader(set, name)) AppendHeader(head, name, value);
  }
  if (!HasHeader(set, "X-Content-Type-Options") && !HasHeader(defaults, "X-Content-Type-Options")) {
    AppendHeader(head, "X-Content-Type-Options", "nosniff");
  }
}

std::string SerializeHead(const detail::ResponseData& response, const HeaderList& defaults, bool keepAlive,
                          bool http10) {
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
    AppendHeader(head, name, value);
  }
  AppendDefaultHeaders(head, response.headers, defaults);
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

// Failures after which nobody is left to read an answer. A client that hangs
// up halfway through its request is one of them: it is closed quietly, not
// reported as a bad request.
bool PeerIsGone(const beast::error_code& ec) {
  return ec == beast::http::error::end_of_stream || ec == beast::http::error::partial_message ||
         ec == asio::error::eof ||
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

// A Transfer-Encoding whose last coding is not "chunked" leaves the body
// without a known end (the request must then be refused, not read on).
bool HasUnreadableTransferEncoding(const Parser& parser) {
  return parser.get().find(beast::http::field::transfer_encoding) != parser.get().end() && !parser.chunked();
}

// HTTP/1.1 names the host in exactly one Host header; without it, or with
// two that may disagree, the request could be routed for one host and
// checked for another.
bool HasAmbiguousHost(const Parser& parser) {
  if (parser.get().version() < 11) return false;
  const auto [first, last] = parser.get().equal_range(beast::http::field::host);
  return std::distance(first, last) != 1;
}

bool ExpectsContinue(const Parser& parser) {
  const auto expect = parser.get()[beast::http::field::expect];
  return detail::EqualsFolded(std::string_view(expect.data(), expect.size()), "100-continue");
}

}  // namespace

struct Outgoing;

struct Server::Impl {
  explicit Impl(ServerSettings s) : settings(std::move(s)) {}

  awaitable<void> acceptLoop();
  awaitable<void> serve(tcp::socket socket);
  awaitable<beast::error_code> respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive, bool http10);
  awaitable<beast::error_code> write(tcp::socket& socket, const Outgoing& out);
  awaitable<void> answerReadFailure(tcp::socket& socket, Parser& parser, const beast::error_code& ec);
  awaitable<void> drain(tcp::socket& socket);
  // The error handler is user code, and may block.
  void answerError(detail::Exchange& exchange, const base::Error& error);

  ServerSettings settings;
  detail::RouteTable routes;
  std::atomic<std::size_t> connections{0};
  // Coroutine frames left in the context when it goes refer to the members above.
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::unique_ptr<detail::LoopThreads> loopThreads;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::mutex lifecycle;
  bool started = false;
  bool stopped = false;
};

// The answer as it goes out: the serialised head and the body.
struct Outgoing {
  std::string head;
  std::string_view body;

  std::array<asio::const_buffer, 2> buffers() const {
    return {asio::buffer(head), asio::buffer(body.data(), body.size())};
  }
};

static Outgoing PrepareAnswer(const detail::Exchange& exchange, const ServerSettings& settings, bool keepAlive,
                              bool http10) {
  Outgoing out;
  const detail::ResponseData& response = const_cast<detail::Exchange&>(exchange).response();
  out.head = SerializeHead(response, settings.defaultHeaders, keepAlive, http10);
  const bool withBody = exchange.methodIndex() != 1 && !StatusHasNoBody(response.status);
  if (withBody) out.body = response.bodyView();
  return out;
}

void Server::Impl::answerError(detail::Exchange& exchange, const base::Error& error) {
  if (!exchange.errorHandlerMayBlock()) {
    exchange.answerError(error);
    return;
  }
  detail::UserCodeScope inUserCode(*loopThreads);
  exchange.answerError(error);
}

awaitable<beast::error_code> Server::Impl::respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive,
                                                   bool http10) {
  if (exchange.methodIndex() < 0) {
    exchange.status(400);
    exchange.send("Invalid http method", detail::kPlainText);
  } else if (!exchange.walkIsNonBlocking()) {
    detail::UserCodeScope inUserCode(*loopThreads);
    const base::Status result = exchange.dispatch();
    if (!result) exchange.answerError(result.error());
  } else if (const base::Status result = exchange.dispatch(); !result) {
    answerError(exchange, result.error());
  }
  const Outgoing out = PrepareAnswer(exchange, settings, keepAlive, http10);
  co_return co_await write(socket, out);
}

awaitable<beast::error_code> Server::Impl::write(tcp::socket& socket, const Outgoing& out) {
  auto [ec, written] = co_await asio::async_write(socket, out.buffers(), kAsTuple);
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
  answerError(exchange, ReadFailure(ec));
  const Outgoing out = PrepareAnswer(exchange, settings, false, false);
  const beast::error_code written = co_await write(socket, out);
  if (!written) co_await drain(socket);
}

awaitable<void> Server::Impl::serve(tcp::socket socket) {
  // Counted from accept to the end of this coroutine, however it ends.
  struct ConnectionSlot {
    std::atomic<std::size_t>& count;
    ~ConnectionSlot() { count.fetch_sub(1, std::memory_order_relaxed); }
  } slot{connections};

  beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.readBufferSize));
    parser.body_limit(settings.bodyLimit);
    auto [ec, n] = co_await beast::http::async_read_header(socket, buffer, parser, kAsTuple);
    if (!ec && HasUnreadableTransferEncoding(parser)) {
      // Without chunked framing the body's end is unknown; reading on would
      // take the body for the next request.
      ec = beast::http::error::bad_transfer_encoding;
    }
    if (!ec && HasAmbiguousHost(parser)) ec = beast::http::error::bad_field;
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
  staticFiles(prefix, directory, StaticOptions{});
}

void Server::staticFiles(std::string_view prefix, std::string_view directory, StaticOptions options) {
  auto files = std::make_shared<detail::StaticFiles>(prefix, directory, std::move(options));
  // The loop threads exist once the server starts, before any request.
  files->setBlockingRegion([impl = impl_.get()](const std::function<void()>& work) {
    detail::UserCodeScope mayBlock(*impl->loopThreads);
    work();
  });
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

  beast::error_code ec;
  const asio::ip::address_v4 host =
      parsed->host.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(parsed->host, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  auto acceptor = std::make_unique<tcp::acceptor>(impl_->context);
  const tcp::endpoint endpoint(host, parsed->port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(kListenBacklog, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  const unsigned short port = acceptor->local_endpoint().port();
  impl_->acceptor = std::move(acceptor);
  impl_->started = true;

  impl_->keepRunning.emplace(asio::make_work_guard(impl_->context));
  asio::co_spawn(impl_->context, impl_->acceptLoop(), asio::detached);
  asio::io_context& context = impl_->context;
  impl_->loopThreads = std::make_unique<detail::LoopThreads>(
      BaseLoopThreads(), kFreeLoopThreads, [&context](std::chrono::steady_clock::duration slice) {
        const std::size_t ran = context.run_for(slice);
        if (context.stopped()) return detail::LoopSlice::stopped;
        return ran == 0 ? detail::LoopSlice::idle : detail::LoopSlice::worked;
      });
  impl_->loopThreads->start();
  return port;
}

base::Status Server::listen(std::string_view address) {
  const base::Result<unsigned short> port = start(address);
  if (!port) return base::fail(port.error());
  impl_->loopThreads->waitForExit();
  return base::fail("listen " + std::string(address) + ": server stopped");
}

void Server::stop() {
  std::lock_guard lock(impl_->lifecycle);
  if (!impl_->started || impl_->stopped) return;
  impl_->stopped = true;
  impl_->keepRunning.reset();
  impl_->context.stop();
  // Handlers still running finish before anything they use goes away.
  impl_->loopThreads->waitForExit();
  beast::error_code ignored;
  impl_->acceptor->close(ignored);
}

// --- Group --------------------------------------------------------------

void Group::add(std::string_view method, std::string_view pattern, Handler handler) {
  server_.add(method, prefix_ + std::string(pattern), std::move(handler));
}

void Group::all(std::string_view pattern, Handler handler) { server_.all(prefix_ + std::string(pattern), std::move(handler)); }

}  // namespace http
