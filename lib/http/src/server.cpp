// The network side of the server: listening, one coroutine per connection,
// reading with Beast's parser, running the request chain, and writing the
// answer. The only file of the library that sees Asio or Beast.
//
// Worker model. The server runs several event loops, by default one per
// core, each an io_context of its own run by an elastic set of threads (see
// loop_threads.hpp); the acceptor hands new connections to the loops in turn,
// and a connection stays on its loop. Loops share nothing on a request's way,
// so a completion is resumed by the thread that saw it, not handed to one of
// many threads waiting on one queue (each such hand-over is a wake-up, and
// they made the tail). Every request, whether it meets user handlers or only
// the shipped steps, runs inline in its connection's coroutine. Before user
// code runs (a handler or the error handler) the loop's set is told, and when
// too few threads would be left to run the loop another one starts first: a
// handler that blocks holds up its own thread and request only, while the
// others go on. A connection's coroutine has at most one operation
// outstanding at a time, so its socket and buffers need no strand even though
// any thread of its loop may resume it.
//
// Client time limits. Each connection notes in the connection table what it
// waits for and until when (client_limits.hpp decides), and counts what its
// client sends; one sweep a few times a second ends the waits that ran out.
// The acceptor keeps the number of connections under a cap below the
// descriptor limit: at the cap it closes the connections whose clients sent
// least per second to make room (eviction_policy.hpp), and when none can be
// closed it answers the new client 503. One client address holds no more
// than its share of the cap, counted when the connection starts and, behind
// a trusted proxy, again when each header names the client. A stop closes
// the acceptor and the connections
// waiting for a request, lets answers in flight finish, and then ends the
// loop.

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "answer_coding.hpp"
#include "base/ascii.hpp"
#include "builtin_step.hpp"
#include "client_limits.hpp"
#include "connection_table.hpp"
#include "exchange.hpp"
#include "http/http_error.hpp"
#include "http_date.hpp"
#include "loop_threads.hpp"
#include "loop_watch.hpp"
#include "request_head.hpp"
#include "route_table.hpp"
#include "static_files.hpp"
#include "trusted_proxies.hpp"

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
// Reads ask for at most this much at once; the buffer grows to it only for
// clients that send that much.
constexpr std::size_t kReadChunk = 65536;
// Clients taken from the listen queue at one turn of the accept loop.
constexpr std::size_t kAcceptBurst = 64;
// Refusals being written at once; a client beyond that is closed unanswered.
constexpr std::size_t kMaxRefusals = 128;
// At the cap, up to this many of the slowest senders (and no more than a
// 64th of the cap) are closed at a time to make room for new clients, which
// are worth more than ones that hardly send.
constexpr std::size_t kSlowestClosedAtCap = 32;
// How often a stop looks whether the answers in flight are done.
constexpr auto kStopPollPeriod = std::chrono::milliseconds(20);
// Event loops: as many as the process may use cores (or as asked for), one thread each
// while nothing blocks, and never fewer than kFreeLoopThreads of a loop's
// threads left outside user code.
constexpr std::size_t kFreeLoopThreads = 1;

// The cores this process may run on: its affinity mask, not the machine's
// count, so that a server pinned to two cores runs two loops, not one loop
// per core of the machine time-sliced on two.
std::size_t usableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) return static_cast<std::size_t>(CPU_COUNT(&mask));
  return std::thread::hardware_concurrency();
}

std::size_t eventLoopCount(std::size_t wanted) {
  return std::max<std::size_t>(1, wanted != 0 ? wanted : usableCores());
}

// Raises the descriptor limit as far as allowed; returns the limit in force.
std::uint64_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kWantedOpenFiles : std::min(kWantedOpenFiles, limit.rlim_max);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? kWantedOpenFiles : static_cast<std::uint64_t>(limit.rlim_cur);
}

// The sweep of the connection table runs a few times within the shortest
// limit, so that a wait ends close to its deadline, and never less often
// than once a second.
std::chrono::milliseconds sweepPeriod(const ServerSettings& settings) {
  std::chrono::milliseconds period{1000};
  for (const std::chrono::milliseconds limit : {settings.idleTimeout, settings.headerTimeout, settings.bodyTimeout}) {
    if (limit > std::chrono::milliseconds::zero()) period = std::min(period, limit / 4);
  }
  return std::max(period, std::chrono::milliseconds(20));
}

struct ListenAddress {
  std::string host;
  unsigned short port = 0;
};

base::Result<ListenAddress> parseAddress(std::string_view address) {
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

std::string_view reasonPhrase(int status) {
  const std::string_view reason = beast::http::obsolete_reason(static_cast<beast::http::status>(status));
  return reason == "<unknown-status>" ? std::string_view("Unknown") : reason;
}

// The date changes once a second; formatting it for every answer would not.
std::string_view currentDate() {
  thread_local std::time_t formattedAt = 0;
  thread_local std::array<char, detail::kHttpDateSize + 1> text{};
  thread_local std::size_t size = 0;
  const std::time_t now = std::time(nullptr);
  if (now != formattedAt) {
    formattedAt = now;
    size = detail::formatHttpDate(now, text.data());
  }
  return std::string_view(text.data(), size);
}

void appendNumber(std::string& out, std::size_t value) {
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

bool statusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// A header value must not break out of its line.
void appendHeaderValue(std::string& out, std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    out.append(value);
    return;
  }
  for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

template <class Headers>
bool hasHeader(const Headers& headers, std::string_view name) {
  for (const auto& field : headers) {
    if (base::ascii::equalsNoCase(field.first, name)) return true;
  }
  return false;
}

void appendHeader(std::string& head, std::string_view name, std::string_view value) {
  head.append(name);
  head.append(": ");
  appendHeaderValue(head, value);
  head.append("\r\n");
}

// The headers every answer carries, from the settings and our own rules,
// unless the request chain set them.
template <class Headers>
void appendDefaultHeaders(std::string& head, const Headers& set, const HeaderList& defaults) {
  for (const auto& [name, value] : defaults) {
    if (!hasHeader(set, name)) appendHeader(head, name, value);
  }
  if (!hasHeader(set, "X-Content-Type-Options") && !hasHeader(defaults, "X-Content-Type-Options")) {
    appendHeader(head, "X-Content-Type-Options", "nosniff");
  }
}

// Writes the head into `head`, whose capacity is the connection's and is kept
// from one answer to the next.
void serializeHead(const detail::ResponseData& response, const HeaderList& defaults, std::size_t contentLength,
                   bool keepAlive, bool http10, std::string& head) {
  head.clear();
  head.append("HTTP/1.1 ");
  appendNumber(head, static_cast<std::size_t>(response.status));
  head.push_back(' ');
  head.append(reasonPhrase(response.status));
  head.append("\r\n");
  bool hasDate = false;
  for (const auto& [name, value] : response.headers) {
    if (base::ascii::equalsNoCase(name, "Content-Length") || base::ascii::equalsNoCase(name, "Transfer-Encoding") ||
        base::ascii::equalsNoCase(name, "Connection")) {
      continue;
    }
    hasDate = hasDate || base::ascii::equalsNoCase(name, "Date");
    appendHeader(head, name, value);
  }
  appendDefaultHeaders(head, response.headers, defaults);
  if (!hasDate) {
    head.append("Date: ");
    head.append(currentDate());
    head.append("\r\n");
  }
  if (!statusHasNoBody(response.status)) {
    head.append("Content-Length: ");
    appendNumber(head, contentLength);
    head.append("\r\n");
  }
  if (!keepAlive) {
    head.append("Connection: close\r\n");
  } else if (http10) {
    head.append("Connection: keep-alive\r\n");
  }
  head.append("\r\n");
}

// A request whose client address already holds its share of connections,
// none of which could make room.
beast::error_code overAddressShare() { return make_error_code(boost::system::errc::too_many_files_open); }

base::Error readFailure(const beast::error_code& ec) {
  if (ec == overAddressShare()) return httpError(503, "Service Unavailable");
  if (ec == beast::http::error::header_limit) return httpError(431, "Request Header Fields Too Large");
  if (ec == beast::http::error::body_limit) return httpError(413, "Request Entity Too Large");
  if (ec == beast::error::timeout) return httpError(408, "Request Timeout");
  return httpError(400, "Bad Request");
}

// Failures after which nobody is left to read an answer. A client that hangs
// up halfway through its request is one of them: it is closed quietly, not
// reported as a bad request.
bool peerIsGone(const beast::error_code& ec) {
  return ec == beast::http::error::end_of_stream || ec == beast::http::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec.category() == asio::error::get_system_category();
}

// The header fields of a request live in the connection's arena.
using FieldsAllocator = std::pmr::polymorphic_allocator<char>;
using Parser = beast::http::request_parser<beast::http::string_body, FieldsAllocator>;

// A request of a connection stays within this many bytes of per-request
// memory (header fields and lists, response headers) before any of it comes
// from the heap; a browser's request and our answer take well under half.
constexpr std::size_t kArenaSize = 4096;

// The per-request memory of one connection: reset between requests, so the
// connection reuses the same bytes for every request it carries.
class ConnectionArena {
 public:
  ConnectionArena() : resource_(buffer_.data(), buffer_.size(), std::pmr::new_delete_resource()) {}
  std::pmr::memory_resource* memory() { return &resource_; }
  // Only once nothing of the previous request is left.
  void reset() { resource_.release(); }

 private:
  alignas(std::max_align_t) std::array<std::byte, kArenaSize> buffer_;
  std::pmr::monotonic_buffer_resource resource_;
};

using detail::Clock;
using detail::Wait;
using Seat = detail::ConnectionTable::Entry;

// Feeds what is buffered to the parser. need_more when it wants more bytes.
beast::error_code parse(Parser& parser, beast::flat_buffer& buffer) {
  beast::error_code ec;
  const std::size_t used = parser.put(buffer.data(), ec);
  buffer.consume(used);
  return ec;
}

detail::RequestView viewOf(Parser& parser, const std::string& clientAddress,
                           std::pmr::memory_resource* memory = std::pmr::get_default_resource()) {
  detail::RequestView view(memory);
  view.clientAddress = clientAddress;  // an IPv4 address fits the string's own buffer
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
bool hasUnreadableTransferEncoding(const Parser& parser) {
  return parser.get().find(beast::http::field::transfer_encoding) != parser.get().end() && !parser.chunked();
}

// HTTP/1.1 names the host in exactly one Host header; without it, or with
// two that may disagree, the request could be routed for one host and
// checked for another.
bool hasAmbiguousHost(const Parser& parser) {
  if (parser.get().version() < 11) return false;
  const auto [first, last] = parser.get().equal_range(beast::http::field::host);
  return std::distance(first, last) != 1;
}

// Every X-Forwarded-For value in order, joined by commas.
std::string forwardedFor(const Parser& parser) {
  std::string joined;
  const auto [first, last] = parser.get().equal_range("X-Forwarded-For");
  for (auto field = first; field != last; ++field) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(field->value().data(), field->value().size());
  }
  return joined;
}

std::string_view buffered(const beast::flat_buffer& buffer) {
  return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
}

bool expectsContinue(const Parser& parser) {
  const auto expect = parser.get()[beast::http::field::expect];
  return base::ascii::equalsNoCase(std::string_view(expect.data(), expect.size()), "100-continue");
}

}  // namespace

struct Outgoing;

// Who a connection's requests come from: the peer, and behind a trusted
// proxy the client that the current request's header names.
struct ClientOrigin {
  std::string peer;
  bool viaProxy = false;
  std::string address;  // what the request context says
};

// One event loop: its io_context and the threads that run it.
struct EventLoop {
  EventLoop()
      : keepRunning(asio::make_work_guard(context)),
        threads(1, kFreeLoopThreads, [this](std::chrono::steady_clock::duration slice) {
          const std::size_t ran = context.run_for(slice);
          if (context.stopped()) return detail::LoopSlice::stopped;
          return ran == 0 ? detail::LoopSlice::idle : detail::LoopSlice::worked;
        }) {}
  void stop() {
    keepRunning.reset();
    context.stop();
  }

  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  detail::LoopThreads threads;
};

struct Server::Impl {
  explicit Impl(ServerSettings s)
      : settings(std::move(s)), codingBudget(std::make_shared<detail::CodingBudget>(settings.keptCodingLimit)) {}
  // An accept still waiting on the first loop holds a socket of the loop it
  // was meant for: the first loop (with the acceptor) goes before the others,
  // whatever order the vector would destroy them in.
  ~Impl() {
    acceptStrand.reset();
    acceptor.reset();
    watch.stop();
    for (auto& loop : loops) loop.reset();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  awaitable<void> acceptLoop();
  // A new client: served on `context`, or refused at the cap.
  void admit(tcp::socket socket, asio::io_context& context);
  // At the cap: whether a slow sender was closed to make room for one more.
  bool makeRoom();
  awaitable<void> sweepLoop();
  awaitable<void> drainAndStop();
  awaitable<void> refuse(tcp::socket socket);
  awaitable<void> answerBusy(tcp::socket& socket);
  awaitable<void> serve(tcp::socket socket);
  awaitable<beast::error_code> readRequest(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser, Seat& seat,
                                           ClientOrigin& client);
  awaitable<beast::error_code> readSome(tcp::socket& socket, beast::flat_buffer& buffer, Seat& seat, Wait wait);
  awaitable<beast::error_code> respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive, bool http10,
                                       Outgoing& out);
  awaitable<beast::error_code> write(tcp::socket& socket, const Outgoing& out);
  awaitable<beast::error_code> writeFromFile(tcp::socket& socket, const Outgoing& out);
  awaitable<void> answerReadFailure(tcp::socket& socket, Parser& parser, const std::string& clientAddress,
                                    const beast::error_code& ec);
  awaitable<void> drain(tcp::socket& socket);
  // The error handler is user code, and may block.
  void answerError(detail::Exchange& exchange, const base::Error& error);

  ServerSettings settings;
  std::shared_ptr<detail::CodingBudget> codingBudget;
  detail::RouteTable routes;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> refusals{0};
  std::size_t connectionCap = 0;  // set when the server starts
  std::size_t addressLimit = 0;   // likewise
  detail::TrustedProxies proxies{settings.trustedProxies};
  // Slow senders closed at the cap and not yet given to new clients;
  // only the accept loop uses it.
  std::size_t closedForNewcomers = 0;
  detail::ConnectionTable table;
  std::atomic<bool> serving{false};
  std::atomic<bool> stopping{false};
  // Coroutine frames left in the loops when they go refer to the members above.
  std::vector<std::unique_ptr<EventLoop>> loops;
  // The loop the next connection goes to; only the accept loop uses it.
  std::size_t nextLoop = 0;
  // Gives a loop whose handlers block another thread; stopped before the
  // loops go.
  detail::LoopWatch watch;
  std::unique_ptr<tcp::acceptor> acceptor;
  // The acceptor is used by the accept loop and closed by a stop: both run
  // here, on the first loop, as do the sweep and the signal watch.
  std::optional<asio::strand<asio::io_context::executor_type>> acceptStrand;
  std::mutex lifecycle;
  bool started = false;
  bool stopped = false;
};

// The answer as it goes out: the serialised head and the body (a view of
// the response's body, of a kept compressed copy, or of `compressed`).
// When the body is a kept body's own bytes in a memory file, `file` names
// that file and the body goes out from it with sendfile.
struct Outgoing {
  std::string head;
  std::string_view body;
  std::string compressed;
  int file = -1;

  std::array<asio::const_buffer, 2> buffers() const {
    return {asio::buffer(head), asio::buffer(body.data(), body.size())};
  }
};

// Everything the server adds to an answer after the request chain happens
// here: the content coding, then the head with the default headers, Date,
// Content-Length and Connection.
static void prepareAnswer(detail::Exchange& exchange, const ServerSettings& settings,
                          const std::shared_ptr<detail::CodingBudget>& budget, bool keepAlive, bool http10,
                          Outgoing& out) {
  out.body = {};
  out.file = -1;
  out.compressed.clear();
  const std::string_view body = detail::encodeAnswer(exchange, budget, out.compressed);
  const detail::ResponseData& response = exchange.response();
  serializeHead(response, settings.defaultHeaders, body.size(), keepAlive, http10, out.head);
  const bool withBody = !exchange.isHead() && !statusHasNoBody(response.status);
  if (!withBody) return;
  out.body = body;
  if (response.kept && response.kept->file() >= 0 && body.data() == response.kept->bytes().data()) {
    out.file = response.kept->file();
  }
}

void Server::Impl::answerError(detail::Exchange& exchange, const base::Error& error) {
  if (!exchange.errorHandlerMayBlock()) {
    exchange.answerError(error);
    return;
  }
  detail::UserCodeScope inUserCode;
  exchange.answerError(error);
}

awaitable<beast::error_code> Server::Impl::respond(tcp::socket& socket, detail::Exchange& exchange, bool keepAlive,
                                                   bool http10, Outgoing& out) {
  if (exchange.methodIndex() < 0) {
    exchange.status(400);
    exchange.send("Invalid http method", detail::kPlainText);
  } else if (!exchange.walkIsNonBlocking()) {
    detail::UserCodeScope inUserCode;
    const base::Status result = exchange.dispatch();
    if (!result) exchange.answerError(result.error());
  } else if (const base::Status result = exchange.dispatch(); !result) {
    answerError(exchange, result.error());
  }
  if (const auto delay = exchange.response().delay; delay > std::chrono::milliseconds::zero()) {
    // A held-back answer (a throttled login) waits on a timer; the thread
    // goes on serving other connections meanwhile.
    asio::steady_timer pause(socket.get_executor(), delay);
    co_await pause.async_wait(kAsTuple);
  }
  prepareAnswer(exchange, settings, codingBudget, keepAlive, http10, out);
  co_return co_await write(socket, out);
}

awaitable<beast::error_code> Server::Impl::write(tcp::socket& socket, const Outgoing& out) {
  if (out.file < 0) {
    auto [ec, written] = co_await asio::async_write(socket, out.buffers(), kAsTuple);
    co_return ec;
  }
  co_return co_await writeFromFile(socket, out);
}

awaitable<beast::error_code> Server::Impl::writeFromFile(tcp::socket& socket, const Outgoing& out) {
  // The head waits in the socket for the body's first bytes (MSG_MORE), so
  // that a small answer still leaves as one segment.
  for (std::size_t sent = 0; sent < out.head.size();) {
    auto [ec, n] =
        co_await socket.async_send(asio::buffer(out.head.data() + sent, out.head.size() - sent), MSG_MORE, kAsTuple);
    if (ec) co_return ec;
    sent += n;
  }
  // Once per connection: sendfile must not block the loop's thread.
  if (!socket.native_non_blocking()) {
    beast::error_code ec;
    socket.native_non_blocking(true, ec);
    if (ec) co_return ec;
  }
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < out.body.size()) {
    const ssize_t sent =
        ::sendfile(socket.native_handle(), out.file, &offset, out.body.size() - static_cast<std::size_t>(offset));
    if (sent > 0) continue;
    // The file holds the whole body; coming short of it is a fault, not an end.
    if (sent == 0) co_return asio::error::make_error_code(asio::error::fault);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return beast::error_code(errno, asio::error::get_system_category());
    auto [waited] = co_await socket.async_wait(tcp::socket::wait_write, kAsTuple);
    if (waited) co_return waited;
  }
  co_return beast::error_code{};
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

awaitable<void> Server::Impl::answerReadFailure(tcp::socket& socket, Parser& parser, const std::string& clientAddress,
                                                const beast::error_code& ec) {
  detail::Exchange exchange(routes, settings, viewOf(parser, clientAddress), base::Context::cancellable());
  answerError(exchange, readFailure(ec));
  Outgoing out;
  prepareAnswer(exchange, settings, codingBudget, false, false, out);
  const beast::error_code written = co_await write(socket, out);
  if (!written) co_await drain(socket);
}

awaitable<beast::error_code> Server::Impl::readSome(tcp::socket& socket, beast::flat_buffer& buffer, Seat& seat,
                                                    Wait wait) {
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(beast::read_size(buffer, kReadChunk)), kAsTuple);
  buffer.commit(n);
  seat.received(n);
  // The sweep ends a wait a little after its deadline; a client that keeps
  // sending drops in before the sweep sees it, and is caught here.
  if (seat.timedOut() || (wait != Wait::request && Clock::now() >= seat.deadline())) co_return beast::error::timeout;
  co_return ec;
}

awaitable<beast::error_code> Server::Impl::readRequest(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser,
                                                       Seat& seat, ClientOrigin& client) {
  // Bytes of the next request may already be buffered (pipelining).
  if (buffer.size() == 0) {
    seat.waitFor(Wait::request, detail::waitDeadline(settings, Wait::request, Clock::now()));
    if (stopping.load()) co_return beast::http::error::end_of_stream;
    const beast::error_code ec = co_await readSome(socket, buffer, seat, Wait::request);
    // A connection on which no request began has nobody to answer.
    if (ec == beast::error::timeout || ec == asio::error::eof) co_return beast::http::error::end_of_stream;
    if (ec) co_return ec;
  }
  seat.waitFor(Wait::header, detail::waitDeadline(settings, Wait::header, Clock::now()));
  for (;;) {
    // The parser takes a head only once it is complete, and would unfold it.
    if (detail::headIsFolded(buffered(buffer), settings.headerLimit + 4)) co_return beast::http::error::bad_field;
    beast::error_code ec = parse(parser, buffer);
    if (!ec && parser.is_header_done()) break;
    if (ec && ec != beast::http::error::need_more) co_return ec;
    ec = co_await readSome(socket, buffer, seat, Wait::header);
    if (ec == asio::error::eof) co_return beast::http::error::partial_message;
    if (ec) co_return ec;
  }
  // Without chunked framing the body's end is unknown; reading on would take
  // the body for the next request.
  if (hasUnreadableTransferEncoding(parser)) co_return beast::http::error::bad_transfer_encoding;
  if (hasAmbiguousHost(parser)) co_return beast::http::error::bad_field;
  if (client.viaProxy) {
    client.address = proxies.clientOf(client.peer, forwardedFor(parser));
    if (!table.moveTo(seat, client.address, addressLimit)) co_return overAddressShare();
  }
  if (parser.is_done()) co_return beast::error_code{};
  if (expectsContinue(parser)) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(kContinue), kAsTuple);
    if (ec) co_return ec;
  }
  parser.eager(true);
  const Clock::time_point bodyStart = Clock::now();
  std::size_t received = 0;
  for (;;) {
    if (buffer.size() > 0) {
      const std::size_t buffered = buffer.size();
      const beast::error_code ec = parse(parser, buffer);
      received += buffered - buffer.size();
      if (ec && ec != beast::http::error::need_more) co_return ec;
      if (parser.is_done()) co_return beast::error_code{};
    }
    seat.waitFor(Wait::body, detail::waitDeadline(settings, Wait::body, bodyStart, received));
    const beast::error_code ec = co_await readSome(socket, buffer, seat, Wait::body);
    if (ec == asio::error::eof) co_return beast::http::error::partial_message;
    if (ec) co_return ec;
  }
}

awaitable<void> Server::Impl::serve(tcp::socket socket) {
  // Counted from accept to the end of this coroutine, however it ends.
  struct ConnectionSlot {
    std::atomic<std::size_t>& count;
    ~ConnectionSlot() { count.fetch_sub(1, std::memory_order_relaxed); }
  } slot{connections};
  beast::error_code peerUnknown;
  ClientOrigin client;
  client.peer = socket.remote_endpoint(peerUnknown).address().to_string();  // as inet_ntop spells it
  client.viaProxy = proxies.contains(client.peer);
  client.address = client.peer;
  // In the table from here until just before the socket closes. A proxy's
  // connections count against the clients its requests name, not against it.
  Seat seat(socket.native_handle(), Clock::now());
  struct TableSeat {
    detail::ConnectionTable& table;
    Seat& seat;
    bool seated = false;
    void leave() {
      if (seated) table.remove(seat);
      seated = false;
    }
    ~TableSeat() { leave(); }
  } tableSeat{table, seat};
  tableSeat.seated = table.add(seat, client.viaProxy ? std::string_view() : client.peer, addressLimit);
  if (!tableSeat.seated) {
    co_await answerBusy(socket);
    co_return;
  }
  beast::flat_buffer buffer;
  // Kept across the connection's requests, so that answering one allocates
  // nothing once they have grown to fit: the head's and a compressed body's
  // capacity, the arena, and the cancellation state when nobody kept it.
  Outgoing out;
  ConnectionArena arena;
  base::Context context;
  for (;;) {
    arena.reset();
    out.compressed.shrink_to_fit();  // a large on-the-fly copy is not kept past its answer
    Parser parser(std::piecewise_construct, std::make_tuple(), std::make_tuple(FieldsAllocator(arena.memory())));
    parser.header_limit(static_cast<std::uint32_t>(settings.headerLimit));
    parser.body_limit(settings.bodyLimit);
    const beast::error_code ec = co_await readRequest(socket, buffer, parser, seat, client);
    if (ec) {
      if (!peerIsGone(ec)) co_await answerReadFailure(socket, parser, client.address, ec);
      break;
    }
    seat.waitFor(Wait::answer, detail::waitDeadline(settings, Wait::answer, Clock::now()));
    // A stop lets this answer go out and then closes the connection.
    const bool keepAlive = parser.get().keep_alive() && !stopping.load();
    const bool http10 = parser.get().version() == 10;
    context = base::Context::renewed(std::move(context));
    detail::Exchange exchange(routes, settings, viewOf(parser, client.address, arena.memory()), context,
                              arena.memory());
    const beast::error_code written = co_await respond(socket, exchange, keepAlive, http10, out);
    if (written || !keepAlive) break;
  }
  tableSeat.leave();
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

awaitable<void> Server::Impl::refuse(tcp::socket socket) {
  struct RefusalSlot {
    std::atomic<std::size_t>& count;
    ~RefusalSlot() { count.fetch_sub(1, std::memory_order_relaxed); }
  } slot{refusals};
  co_await answerBusy(socket);
}

awaitable<void> Server::Impl::answerBusy(tcp::socket& socket) {
  detail::ResponseData busy;
  busy.status = 503;
  busy.headers.emplace_back("Content-Type", detail::kPlainText);
  busy.headers.emplace_back("Retry-After", "1");
  busy.body = "Service Unavailable";
  std::string answer;
  serializeHead(busy, settings.defaultHeaders, busy.body.size(), false, false, answer);
  answer += busy.body;
  // A new socket's send buffer takes this small answer at once.
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(answer), kAsTuple);
  if (!ec) co_await drain(socket);
  beast::error_code ignored;
  socket.close(ignored);
}

awaitable<void> Server::Impl::sweepLoop() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const std::chrono::milliseconds period = sweepPeriod(settings);
  for (;;) {
    timer.expires_after(period);
    auto [ec] = co_await timer.async_wait(kAsTuple);
    if (ec) co_return;
    table.expire(Clock::now());
  }
}

awaitable<void> Server::Impl::drainAndStop() {
  beast::error_code ignored;
  acceptor->close(ignored);
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto wait = [&pause]() -> awaitable<void> {
    pause.expires_after(kStopPollPeriod);
    co_await pause.async_wait(kAsTuple);
  };
  const Clock::time_point deadline = Clock::now() + settings.stopTimeout;
  while (connections.load() > 0 && Clock::now() < deadline) {
    // Again on every round: a connection may have finished an answer meanwhile.
    table.closeWaitingForRequest();
    co_await wait();
  }
  // What is left is cut; handlers still running finish, and their
  // connections then close at once.
  while (connections.load() > 0 || refusals.load() > 0) {
    table.cutAll();
    co_await wait();
  }
  for (const auto& loop : loops) loop->stop();
}

bool Server::Impl::makeRoom() {
  // The closed connections leave the count a moment later; until then the
  // count runs over the cap by at most that many.
  if (closedForNewcomers == 0) {
    closedForNewcomers =
        table.closeSlowest(std::clamp<std::size_t>(connectionCap / 64, 1, kSlowestClosedAtCap), Clock::now());
  }
  if (closedForNewcomers == 0) return false;
  --closedForNewcomers;
  return true;
}

awaitable<void> Server::Impl::acceptLoop() {
  // Synchronous accepts below only take clients already waiting.
  beast::error_code unset;
  acceptor->non_blocking(true, unset);
  for (;;) {
    asio::io_context& context = loops[nextLoop]->context;
    nextLoop = (nextLoop + 1) % loops.size();
    auto [ec, socket] = co_await acceptor->async_accept(context, kAsTuple);
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      asio::steady_timer pause(acceptor->get_executor(), kAcceptRetryPause);
      co_await pause.async_wait(kAsTuple);
      continue;
    }
    admit(std::move(socket), context);
    // Clients that connected together are taken together: one accept per
    // turn of the first loop's queue made the thousandth of a burst wait
    // behind an answer to each of the others, many times over.
    for (std::size_t taken = 1; taken < kAcceptBurst; ++taken) {
      asio::io_context& next = loops[nextLoop]->context;
      tcp::socket waiting(next);
      beast::error_code none;
      acceptor->accept(waiting, none);
      if (none) break;
      nextLoop = (nextLoop + 1) % loops.size();
      admit(std::move(waiting), next);
    }
  }
}

void Server::Impl::admit(tcp::socket socket, asio::io_context& context) {
  if (connections.fetch_add(1, std::memory_order_relaxed) >= connectionCap && !makeRoom()) {
    connections.fetch_sub(1, std::memory_order_relaxed);
    // Past the cap a few clients at a time are told so; the rest are closed.
    if (refusals.fetch_add(1, std::memory_order_relaxed) < kMaxRefusals) {
      asio::co_spawn(context, refuse(std::move(socket)), [](std::exception_ptr) {});
    } else {
      refusals.fetch_sub(1, std::memory_order_relaxed);
    }
    return;
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  asio::co_spawn(context, serve(std::move(socket)), [](std::exception_ptr) {});
}

// --- Server -------------------------------------------------------------

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() { stop(); }

void Server::add(std::string_view method, std::string_view pattern, Handler handler) {
  const int index = detail::methodIndex(method);
  if (index < 0) return;
  impl_->routes.addRoute(index, pattern, std::move(handler));
}

void Server::all(std::string_view pattern, Handler handler) {
  for (std::size_t m = 0; m < detail::kMethods.size(); ++m)
    impl_->routes.addRoute(static_cast<int>(m), pattern, handler);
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
  files->setBlockingRegion([](const std::function<void()>& work) {
    detail::UserCodeScope mayBlock;
    work();
  });
  Handler step = detail::makeBuiltinStep([files](RequestContext& ctx) { return files->serve(ctx); });
  impl_->routes.addPrefix(detail::methodIndex("GET"), prefix, step);
  impl_->routes.addPrefix(detail::methodIndex("HEAD"), prefix, step);
}

base::Result<unsigned short> Server::start(std::string_view address) {
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->started) return base::fail("listen " + std::string(address) + ": server already started");
  const base::Result<ListenAddress> parsed = parseAddress(address);
  if (!parsed) return base::fail(parsed.error());

  impl_->connectionCap = detail::connectionCap(impl_->settings.maxConnections, raiseOpenFileLimit());
  impl_->addressLimit = detail::addressLimit(impl_->connectionCap, impl_->settings.addressShare);
  // A client that hangs up while we write must cost an error code, not the process.
  ::signal(SIGPIPE, SIG_IGN);

  beast::error_code ec;
  const asio::ip::address_v4 host =
      parsed->host.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(parsed->host, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  impl_->loops.clear();  // from a start that failed
  for (std::size_t i = eventLoopCount(impl_->settings.loopThreads); i > 0; --i) {
    impl_->loops.push_back(std::make_unique<EventLoop>());
  }
  asio::io_context& first = impl_->loops.front()->context;
  auto acceptor = std::make_unique<tcp::acceptor>(first);
  const tcp::endpoint endpoint(host, parsed->port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(kListenBacklog, ec);
  if (ec) return base::fail("listen " + std::string(address) + ": " + ec.message());
  const unsigned short port = acceptor->local_endpoint().port();
  impl_->acceptor = std::move(acceptor);
  impl_->started = true;

  impl_->acceptStrand.emplace(asio::make_strand(first));
  asio::co_spawn(*impl_->acceptStrand, impl_->acceptLoop(), asio::detached);
  asio::co_spawn(first, impl_->sweepLoop(), asio::detached);
  std::vector<detail::LoopThreads*> threads;
  for (const auto& loop : impl_->loops) {
    loop->threads.start();
    threads.push_back(&loop->threads);
  }
  impl_->watch.start(std::move(threads));
  impl_->serving.store(true);
  return port;
}

base::Status Server::listen(std::string_view address) {
  const base::Result<unsigned short> port = start(address);
  if (!port) return base::fail(port.error());
  asio::signal_set signals(impl_->loops.front()->context, SIGINT, SIGTERM);
  signals.async_wait([this, &signals](const beast::error_code& ec, int) {
    if (ec) return;
    // Without a handler left, a second signal takes its default course and
    // ends the process at once.
    beast::error_code ignored;
    signals.clear(ignored);
    requestStop();
  });
  waitUntilStopped();
  return {};
}

void Server::requestStop() {
  // No lock: stop() holds it while it waits for the loop threads, and this
  // may run on one of them (a signal, a handler).
  if (!impl_->serving.load() || impl_->stopping.exchange(true)) return;
  asio::co_spawn(*impl_->acceptStrand, impl_->drainAndStop(), asio::detached);
}

void Server::waitUntilStopped() {
  if (!impl_->serving.load()) return;
  for (const auto& loop : impl_->loops) loop->threads.waitForExit();
}

void Server::stop() {
  std::lock_guard lock(impl_->lifecycle);
  if (!impl_->started || impl_->stopped) return;
  impl_->stopped = true;
  for (const auto& loop : impl_->loops) loop->stop();
  // Past this no thread starts; handlers still running finish before
  // anything they use goes away.
  impl_->watch.stop();
  for (const auto& loop : impl_->loops) loop->threads.waitForExit();
  beast::error_code ignored;
  impl_->acceptor->close(ignored);
}

// --- Group --------------------------------------------------------------

void Group::add(std::string_view method, std::string_view pattern, Handler handler) {
  server_.add(method, prefix_ + std::string(pattern), std::move(handler));
}

void Group::all(std::string_view pattern, Handler handler) {
  server_.all(prefix_ + std::string(pattern), std::move(handler));
}

}  // namespace http
