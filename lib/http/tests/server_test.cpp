// The server over real sockets: routing, the end of the walk, read limits,
// connection handling and the worker model.

#include "http/server.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "http/http_error.hpp"
#include "http/kept_body.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using testing::RawClient;
using testing::Request;
using testing::RoundTrip;

std::unique_ptr<Server> MakeServer(ServerSettings settings = {}) {
  return std::make_unique<Server>(std::move(settings));
}

unsigned short Start(Server& server) {
  auto port = server.start("127.0.0.1:0");
  EXPECT_TRUE(port.has_value());
  return port.value_or(0);
}

// What the process holds: open descriptors and threads, as /proc lists them.
struct Held {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
};

std::size_t Entries(const char* directory) {
  std::error_code ec;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(directory, ec), std::filesystem::directory_iterator()));
}

Held Holdings() { return {Entries("/proc/self/fd"), Entries("/proc/self/task")}; }

// Waits until the process holds no more than `baseline` (the server has
// closed what its clients left and its extra threads have retired), for at
// most `limit`; returns what it holds then.
Held SettleTo(Held baseline, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Held now = Holdings();
  while ((now.descriptors > baseline.descriptors || now.threads > baseline.threads) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = Holdings();
  }
  return now;
}

// Servers whose holdings are counted run few loops: each loop's event queue
// takes its descriptors at its first connection, and every loop must have
// had one before the count begins.
constexpr std::size_t kCountedLoops = 2;

// What the process holds once every loop of the server on `port` (with
// kCountedLoops loops and a POST route "/upload") has served a request.
Held HoldingsOnceEveryLoopServed(unsigned short port) {
  for (std::size_t i = 0; i < 2 * kCountedLoops; ++i) {
    RawClient client(port);
    EXPECT_TRUE(client.send(Request("POST", "/upload", "Content-Length: 2\r\nConnection: close\r\n") + "ok"));
    EXPECT_TRUE(client.read());
    EXPECT_TRUE(client.closedByPeer());
  }
  return Holdings();
}

Handler Echo(std::string label) {
  return [label](RequestContext& ctx) -> base::Status {
    ctx.send(label + "|" + std::string(ctx.param("tag")) + std::string(ctx.param("id")), "text/plain");
    return {};
  };
}

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = MakeServer();
    server->head("/", Echo("main"));
    server->get("/", Echo("main"));
    server->get("/tag/:tag", Echo("tag"));
    server->all("/edit/:id<int>", Echo("edit"));
    port = Start(*server);
  }
  std::unique_ptr<Server> server;
  unsigned short port = 0;
};

TEST_F(RoutingTest, MatchesPathsByTheRoutingRules) {
  struct Case {
    std::string target;
    int status;
    std::string body;  // checked when status is 200
  };
  const std::vector<Case> cases = {
      {"/", 200, "main|"},
      {"/TAG/News", 200, "tag|News"},
      {"/tag/news/", 200, "tag|news"},
      {"/tag/news//", 200, "tag|news"},
      {"/tag/%D0%B3%D0%BE", 200, "tag|%D0%B3%D0%BE"},
      {"/tag/a+b?x=1", 200, "tag|a+b"},
      {"/?q=/tag/x", 200, "main|"},
      {"/tag/", 404, ""},
      {"/tag", 404, ""},
      {"/tag/news/more", 404, ""},
      {"/edit/12", 200, "edit|12"},
      {"/edit/+12", 200, "edit|+12"},
      {"/edit/012", 200, "edit|012"},
      {"/edit/-5", 200, "edit|-5"},
      {"/edit/9223372036854775807", 200, "edit|9223372036854775807"},
      {"/edit/-9223372036854775808", 200, "edit|-9223372036854775808"},
      {"/edit/9223372036854775808", 404, ""},
      {"/edit/twelve", 404, ""},
      {"/edit/1.5", 404, ""},
      {"/edit/%31", 404, ""},
      {"/edit/+", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto response = RoundTrip(port, Request("GET", c.target));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response->body, c.body);
    }
  }
}

TEST_F(RoutingTest, EndOfWalkAnswersNotFoundOrMethodNotAllowed) {
  auto missing = RoundTrip(port, Request("GET", "/nope/"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "Cannot GET /nope/");
  EXPECT_EQ(missing->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(missing->has("Allow"));

  auto wrongMethod = RoundTrip(port, Request("POST", "/tag/x", "Content-Length: 0\r\n"));
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  EXPECT_EQ(wrongMethod->body, "Method Not Allowed");
  EXPECT_EQ(wrongMethod->header("Allow"), "GET");

  auto bothListed = RoundTrip(port, Request("DELETE", "/"));
  ASSERT_TRUE(bothListed);
  EXPECT_EQ(bothListed->status, 405);
  EXPECT_EQ(bothListed->header("Allow"), "GET, HEAD");
}

TEST_F(RoutingTest, RefusesUnknownMethodsBeforeRouting) {
  for (std::string method : {"get", "BREW", "Get"}) {
    SCOPED_TRACE(method);
    auto response = RoundTrip(port, Request(method, "/"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(response->body, "Invalid http method");
  }
}

TEST_F(RoutingTest, HeadSendsTheLengthWithoutTheBody) {
  RawClient client(port);
  ASSERT_TRUE(client.send(Request("HEAD", "/") + Request("GET", "/")));
  auto head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), "5");
  // The next answer starts right after the head's header: no body was sent.
  auto get = client.read();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "main|");
}

TEST_F(RoutingTest, KeepsTheConnectionOpenAcrossRequests) {
  RawClient client(port);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(client.send(Request("GET", "/tag/n" + std::to_string(i))));
    auto response = client.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "tag|n" + std::to_string(i));
    EXPECT_TRUE(response->has("Date"));
    EXPECT_FALSE(response->has("Server"));
    EXPECT_FALSE(response->has("ETag"));
    EXPECT_FALSE(response->has("Connection"));
  }
  // Pipelined requests are answered in order.
  ASSERT_TRUE(client.send(Request("GET", "/tag/a") + Request("GET", "/tag/b")));
  EXPECT_EQ(client.read()->body, "tag|a");
  EXPECT_EQ(client.read()->body, "tag|b");
  ASSERT_TRUE(client.send(Request("GET", "/tag/last", "Connection: close\r\n")));
  auto last = client.read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("Connection"), "close");
  EXPECT_TRUE(client.closedByPeer());
}

TEST(ServerLimits, FailedReadsGoToTheErrorHandlerAndCloseTheConnection) {
  ServerSettings settings;
  std::vector<int> seen;
  std::mutex seenMutex;
  settings.errorHandler = [&](RequestContext& ctx, const base::Error& error) -> base::Status {
    {
      std::lock_guard lock(seenMutex);
      seen.push_back(http::statusOf(error));
    }
    ctx.status(http::statusOf(error) + 1);  // a status the server must keep
    ctx.send(error.message, "text/plain");
    return {};
  };
  auto server = MakeServer(std::move(settings));
  server->post("/upload", [](RequestContext& ctx) -> base::Status {
    ctx.send(std::to_string(ctx.body().size()), "text/plain");
    return {};
  });
  const unsigned short port = Start(*server);

  struct Case {
    std::string name;
    std::string request;
    std::string message;
    int status;
  };
  const std::vector<Case> cases = {
      {"body over the limit", Request("POST", "/upload", "Content-Length: 4194305\r\n"), "Request Entity Too Large",
       413},
      {"header over the buffer", Request("GET", "/", "X-Big: " + std::string(4200, 'a') + "\r\n"),
       "Request Header Fields Too Large", 431},
      {"garbage", "NOT HTTP AT ALL\r\n\r\n", "Bad Request", 400},
      {"bad content length", Request("POST", "/upload", "Content-Length: x\r\n"), "Bad Request", 400},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", "Bad Request", 400},
      {"two Host headers", Request("GET", "/", "Host: other.example\r\n"), "Bad Request", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port);
    ASSERT_TRUE(client.send(c.request));
    auto response = client.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status + 1);
    EXPECT_EQ(response->body, c.message);
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_TRUE(client.closedByPeer());
  }

  // HTTP/1.0 may leave the host out.
  auto old = RoundTrip(port, "POST /upload HTTP/1.0\r\nContent-Length: 2\r\n\r\nab");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 200);

  // A body just at the limit is read.
  RawClient client(port);
  const std::string body(4 * 1024 * 1024, 'x');
  ASSERT_TRUE(
      client.send(Request("POST", "/upload", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body));
  auto response = client.read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, std::to_string(body.size()));
}

TEST(ServerLimits, ClientHangingUpMidRequestIsClosedQuietly) {
  ServerSettings settings;
  std::atomic<int> handled{0};
  settings.errorHandler = [&handled](RequestContext& ctx, const base::Error& error) -> base::Status {
    handled.fetch_add(1);
    ctx.status(http::statusOf(error));
    ctx.send(error.message, "text/plain");
    return {};
  };
  settings.loopThreads = kCountedLoops;
  auto server = MakeServer(std::move(settings));
  server->post("/upload", [](RequestContext& ctx) -> base::Status {
    ctx.send(std::to_string(ctx.body().size()), "text/plain");
    return {};
  });
  const unsigned short port = Start(*server);
  const Held before = HoldingsOnceEveryLoopServed(port);

  const std::vector<std::pair<std::string, std::string>> partials = {
      {"nothing", ""},
      {"half a request line", "GET /upl"},
      {"half a header", "GET / HTTP/1.1\r\nHost: x"},
      {"half a body", Request("POST", "/upload", "Content-Length: 100\r\n") + "abc"},
  };
  for (const auto& [name, bytes] : partials) {
    SCOPED_TRACE(name);
    // Hung up for sending only: no answer comes, the server just closes.
    RawClient halfClosed(port);
    ASSERT_TRUE(halfClosed.send(bytes));
    halfClosed.finishSending();
    EXPECT_TRUE(halfClosed.closedByPeer());
    RawClient reset(port);
    ASSERT_TRUE(reset.send(bytes));
    reset.reset();
  }
  // Malformed bytes are a client's fault worth an answer, and only they reach the handler.
  RawClient garbage(port);
  ASSERT_TRUE(garbage.send("GET / HTTP/1.1\r\nBad Header Line\r\n\r\n"));
  auto refused = garbage.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "Bad Request");
  EXPECT_TRUE(garbage.closedByPeer());
  garbage.close();
  // The reset connections, accepted before this last one, are served on
  // other threads: once the server has closed every one of them, none can
  // reach the handler any more.
  const Held after = SettleTo(before, std::chrono::seconds(5));
  EXPECT_LE(after.descriptors, before.descriptors);
  EXPECT_EQ(handled.load(), 1);
}

TEST(ServerErrors, ErrorHandlerKeepsItsStatusAndTheAllowHeader) {
  ServerSettings settings;
  settings.errorHandler = [](RequestContext& ctx, const base::Error& error) -> base::Status {
    if (error.message == "fail the handler") return base::fail("again");
    ctx.send("page for " + std::to_string(http::statusOf(error)), "text/html");
    return {};
  };
  auto server = MakeServer(std::move(settings));
  server->get("/only-get", [](RequestContext&) -> base::Status { return {}; });
  server->get("/broken", [](RequestContext&) -> base::Status { return base::fail("fail the handler"); });
  server->get("/missing", [](RequestContext&) -> base::Status { return base::fail(kNotFound); });
  server->get("/throws", [](RequestContext&) -> base::Status { throw std::runtime_error("boom"); });
  const unsigned short port = Start(*server);

  auto notAllowed = RoundTrip(port, Request("PUT", "/only-get", "Content-Length: 0\r\n"));
  ASSERT_TRUE(notAllowed);
  EXPECT_EQ(notAllowed->status, 200);  // the handler set none
  EXPECT_EQ(notAllowed->body, "page for 405");
  EXPECT_EQ(notAllowed->header("Allow"), "GET");

  auto notFound = RoundTrip(port, Request("GET", "/missing"));
  ASSERT_TRUE(notFound);
  EXPECT_EQ(notFound->body, "page for 404");

  auto failedTwice = RoundTrip(port, Request("GET", "/broken"));
  ASSERT_TRUE(failedTwice);
  EXPECT_EQ(failedTwice->status, 500);
  EXPECT_EQ(failedTwice->body, "Internal Server Error");
  EXPECT_EQ(failedTwice->header("Content-Type"), "text/plain; charset=utf-8");

  // A throwing handler costs only its request.
  auto thrown = RoundTrip(port, Request("GET", "/throws"));
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->body, "page for 0");
  EXPECT_TRUE(RoundTrip(port, Request("GET", "/only-get")));
}

TEST(ServerErrors, EachRequestHasItsOwnIdWhichStaysTheSameWithinIt) {
  ServerSettings settings;
  settings.errorHandler = [](RequestContext& ctx, const base::Error&) -> base::Status {
    const std::string first(ctx.requestId());
    ctx.send(first + (ctx.requestId() == first ? "" : " changed"), "text/plain");
    return {};
  };
  auto server = MakeServer(std::move(settings));
  server->get("/broken", [](RequestContext&) -> base::Status { return base::fail("broken"); });
  const unsigned short port = Start(*server);

  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto answer = RoundTrip(port, Request("GET", "/broken"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body.size(), 12u) << answer->body;
    EXPECT_EQ(answer->body.find_first_not_of("0123456789abcdef"), std::string::npos) << answer->body;
    seen.insert(answer->body);
  }
  EXPECT_EQ(seen.size(), 20u) << "no two requests share an id";
}

TEST(ServerHeaders, DefaultHeadersUnlessTheChainSetsThemAndNeverSniffing) {
  ServerSettings settings;
  settings.defaultHeaders = {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"}};
  auto server = MakeServer(std::move(settings));
  server->get("/plain", Echo("plain"));
  server->get("/own", [](RequestContext& ctx) -> base::Status {
    ctx.setHeader("Content-Security-Policy", "default-src 'self'");
    ctx.send("own", "text/plain");
    return {};
  });
  const unsigned short port = Start(*server);
  struct Case {
    std::string request;
    std::string policy;
  } cases[] = {
      {Request("GET", "/plain"), "frame-ancestors 'none'"},
      {Request("GET", "/own"), "default-src 'self'"},
      {Request("GET", "/missing"), "frame-ancestors 'none'"},
      {"get / HTTP/1.1\r\nHost: x\r\n\r\n", "frame-ancestors 'none'"},  // answered before routing
      {"GET / HTTP/1.1\r\n\r\n", "frame-ancestors 'none'"},             // a failed read
  };
  for (const Case& c : cases) {
    auto r = RoundTrip(port, c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->header("X-Frame-Options"), "DENY") << c.request;
    EXPECT_EQ(r->header("Content-Security-Policy"), c.policy) << c.request;
    EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff") << c.request;
  }

  auto bare = MakeServer();
  bare->get("/", Echo("main"));
  auto r = RoundTrip(Start(*bare), Request("GET", "/"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(r->has("X-Frame-Options"));
}

TEST(ServerKeptBodies, LargeBodyGoesOutWholeFromItsFileAndTheConnectionCarriesOn) {
  // Far beyond the socket's buffers, so that sending it must wait for the
  // client more than once; bytes that differ all along, so that a piece sent
  // twice or left out shows.
  std::string bytes;
  for (int i = 0; bytes.size() < 6 * 1024 * 1024; ++i) bytes += "line " + std::to_string(i) + "\n";
  const auto kept = KeptBody::make(bytes, "text/plain; charset=utf-8");
  ASSERT_GE(kept->file(), 0);
  EXPECT_EQ(kept->bytes(), bytes);
  const auto small = KeptBody::make("small", "text/plain");
  EXPECT_EQ(small->file(), -1);
  EXPECT_EQ(small->bytes(), "small");

  auto server = MakeServer();
  const auto sendKept = [&kept](RequestContext& ctx) -> base::Status {
    ctx.sendKept(kept);
    return {};
  };
  server->get("/big", sendKept);
  server->head("/big", sendKept);
  server->get("/next", Echo("next"));
  const unsigned short port = Start(*server);

  RawClient client(port);
  ASSERT_TRUE(client.send(Request("GET", "/big")));
  // The server is left waiting on a full socket for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto whole = client.read();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(whole->body == bytes) << whole->body.size() << " bytes came of " << bytes.size();

  ASSERT_TRUE(client.send(Request("HEAD", "/big") + Request("GET", "/next")));
  auto head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(bytes.size()));
  auto next = client.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "next|");
}

// "/slow" holds its handler's thread for two seconds (counting the handlers
// inside); "/fast" answers at once.
void AddSlowAndFastRoutes(Server& server, std::atomic<unsigned>& inside) {
  server.get("/slow", [&inside](RequestContext& ctx) -> base::Status {
    inside.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ctx.send("slow", "text/plain");
    return {};
  });
  server.get("/fast", [](RequestContext& ctx) -> base::Status {
    ctx.send("fast", "text/plain");
    return {};
  });
}

std::vector<std::unique_ptr<RawClient>> SendSlowRequests(unsigned short port, unsigned count) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (unsigned i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    EXPECT_TRUE(clients.back()->send(Request("GET", "/slow")));
  }
  return clients;
}

// While the slow requests are still outstanding, a fast one is answered at
// once; then every slow one is answered too.
void ExpectFastAnswerWhileSlowOnesWait(unsigned short port, std::vector<std::unique_ptr<RawClient>>& slowClients) {
  const auto before = std::chrono::steady_clock::now();
  auto fast = RoundTrip(port, Request("GET", "/fast"));
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->body, "fast");
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  for (auto& client : slowClients) {
    auto slow = client->read();
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->body, "slow");
  }
}

TEST(ServerConcurrency, BlockingHandlerHoldsUpOnlyItsOwnRequest) {
  // One loop per core, and a single loop, whose one thread the slow handler
  // takes: the fast request must then be served by a thread started for it.
  for (const std::size_t loops : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(loops);
    ServerSettings settings;
    settings.loopThreads = loops;
    auto server = MakeServer(std::move(settings));
    std::atomic<unsigned> inside{0};
    AddSlowAndFastRoutes(*server, inside);
    const unsigned short port = Start(*server);
    auto slowClients = SendSlowRequests(port, std::thread::hardware_concurrency() * 2 + 2);
    ExpectFastAnswerWhileSlowOnesWait(port, slowClients);
  }
}

TEST(ServerConcurrency, MoreBlockedHandlersThanCoresLeaveTheServerResponsive) {
  // Each slow request holds a thread inside its handler, together more than
  // there are cores and than the server starts with.
  std::atomic<unsigned> inside{0};
  auto server = MakeServer();
  AddSlowAndFastRoutes(*server, inside);
  const unsigned short port = Start(*server);

  const unsigned slowCount = std::max(2u, std::thread::hardware_concurrency()) * 3;
  auto slowClients = SendSlowRequests(port, slowCount);
  // Wait until every slow handler is running (bounded well within their sleep).
  for (int i = 0; i < 100 && inside.load() < slowCount; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(inside.load(), slowCount);
  ExpectFastAnswerWhileSlowOnesWait(port, slowClients);
}

TEST(ServerConcurrency, ClientHangingUpMidRequestCostsNothing) {
  ServerSettings settings;
  settings.loopThreads = kCountedLoops;
  auto server = MakeServer(std::move(settings));
  server->post("/upload", [](RequestContext& ctx) -> base::Status {
    ctx.send(std::string(ctx.body()), "text/plain");
    return {};
  });
  server->get("/slow", [](RequestContext& ctx) -> base::Status {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ctx.send(std::string(1 << 20, 'z'), "text/plain");
    return {};
  });
  const unsigned short port = Start(*server);
  const Held before = HoldingsOnceEveryLoopServed(port);
  for (int i = 0; i < 20; ++i) {
    RawClient partialHeader(port);
    partialHeader.send("GET /slow HTTP/1.1\r\nHost: x");
    RawClient partialBody(port);
    partialBody.send(Request("POST", "/upload", "Content-Length: 100\r\n") + "abc");
    RawClient gone(port);
    gone.send(Request("GET", "/slow"));  // leaves before the answer is written
  }
  // Connections are accepted in turn, so once this one is answered every
  // one before it is the server's to close.
  auto response = RoundTrip(port, Request("POST", "/upload", "Content-Length: 2\r\n") + "ok");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "ok");
  // Every connection closed, and the threads started for the blocked
  // handlers retired (each at the end of a slice of about a second).
  const Held after = SettleTo(before, std::chrono::seconds(10));
  EXPECT_LE(after.descriptors, before.descriptors);
  EXPECT_LE(after.threads, before.threads);
}

std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Threads of a stopped server leave just after it says so: waits until the
// process is back to at most `count` threads (bounded). Fewer is fine: a
// thread of an earlier test, or of a sanitizer, may leave meanwhile.
void WaitForThreadCount(std::size_t count) {
  for (int i = 0; i < 200 && ThreadsOfThisProcess() > count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_LE(ThreadsOfThisProcess(), count);
}

// The process's thread count once it has held still for 50 ms (at most about
// 2 s): threads of earlier servers may still be on their way out.
std::size_t SettledThreadCount() {
  std::size_t last = ThreadsOfThisProcess();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t now = ThreadsOfThisProcess();
    if (now == last) return now;
    last = now;
  }
  return last;
}

TEST(ServerStart, RunsOneLoopPerCoreItMayRunOn) {
  // Pinned to 1 and then to 3 cores (threads started by this one inherit its
  // mask), the server by default starts two loops (each of one thread) more
  // for 3 cores than for 1, whatever the machine's own count of cores.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "needs 3 cores";
  const auto threadsStartedOn = [&](int cores) -> std::size_t {
    const std::size_t baseline = SettledThreadCount();
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      CPU_SET(cpu, &pinned);
      ++taken;
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
    auto server = MakeServer();
    server->get("/", Echo("main"));
    const unsigned short port = Start(*server);
    const std::size_t started = ThreadsOfThisProcess() - baseline;
    EXPECT_TRUE(RoundTrip(port, Request("GET", "/")));
    server->stop();
    EXPECT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    WaitForThreadCount(baseline);
    return started;
  };
  const std::size_t onOne = threadsStartedOn(1);
  const std::size_t onThree = threadsStartedOn(3);
  EXPECT_EQ(onThree - onOne, 2u);
}

TEST(ServerStart, ListensOnAnEphemeralPortAndRefusesBadAddresses) {
  auto server = MakeServer();
  server->get("/", Echo("main"));
  auto port = server->start(":");
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
  EXPECT_TRUE(RoundTrip(*port, Request("GET", "/")));

  auto other = MakeServer();
  EXPECT_FALSE(other->start(":" + std::to_string(*port)));  // in use
  auto third = MakeServer();
  EXPECT_FALSE(third->start(":http"));
  EXPECT_FALSE(third->start("127.0.0.1:70000"));
}

}  // namespace
}  // namespace http
