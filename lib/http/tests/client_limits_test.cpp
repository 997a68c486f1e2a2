// How long the server waits on clients and how many it serves: the pure
// decisions, then the server over real sockets with small limits.

#include "client_limits.hpp"
#include "connection_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "http/http_error.hpp"
#include "http/server.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using namespace std::chrono_literals;
using detail::Clock;
using detail::Wait;
using testing::RawClient;
using testing::Request;
using testing::RoundTrip;

TEST(WaitDeadline, EachWaitHasItsOwnLimitAndZeroMeansNone) {
  ServerSettings limits;
  limits.idleTimeout = 75s;
  limits.headerTimeout = 30s;
  limits.bodyTimeout = 20s;
  limits.bodyMinRate = 500;
  const Clock::time_point t0{};
  const Clock::time_point never = Clock::time_point::max();
  struct Case {
    const char* name;
    Wait wait;
    std::size_t received;
    Clock::time_point want;
  };
  const std::vector<Case> cases = {
      {"idle", Wait::request, 0, t0 + 75s},
      {"header", Wait::header, 0, t0 + 30s},
      {"body before any byte", Wait::body, 0, t0 + 20s},
      {"body earns a second per 500 bytes", Wait::body, 5000, t0 + 30s},
      {"body earns parts of a second", Wait::body, 250, t0 + 20500ms},
      {"answer has no limit", Wait::answer, 0, never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::waitDeadline(limits, c.wait, t0, c.received), c.want);
  }
  // A 4 GiB body does not overflow its earned time.
  EXPECT_EQ(detail::waitDeadline(limits, Wait::body, t0, std::size_t{4} << 30), t0 + 20s + 8589934592ms);

  ServerSettings none;
  none.idleTimeout = none.headerTimeout = none.bodyTimeout = 0ms;
  for (Wait wait : {Wait::request, Wait::header, Wait::body}) {
    EXPECT_EQ(detail::waitDeadline(none, wait, t0, 1000), never);
  }
  ServerSettings noRate = limits;
  noRate.bodyMinRate = 0;
  EXPECT_EQ(detail::waitDeadline(noRate, Wait::body, t0, 1'000'000), t0 + 20s);
}

TEST(ConnectionCap, StaysBelowTheDescriptorLimit) {
  struct Case {
    std::size_t wanted;
    std::uint64_t limit;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {262144, 20000, 20000 - 256 - 1250},  // the wish is more than descriptors allow
      {0, 1024, 1024 - 256 - 64},           // no wish: what the descriptors allow
      {100, 20000, 100},                    // a small wish stands
      {262144, 262144, 262144 - 256 - 16384},
      {262144, 300, 150},  // a tiny limit: half of it
      {262144, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted) + " of " + std::to_string(c.limit));
    EXPECT_EQ(detail::connectionCap(c.wanted, c.limit), c.want);
  }
}

// A server with small limits whose error handler records what it receives.
class ClientLimitsTest : public ::testing::Test {
 protected:
  void start(ServerSettings settings) {
    settings.errorHandler = [this](RequestContext& ctx, const base::Error& error) -> base::Status {
      {
        std::lock_guard lock(mutex);
        errors.push_back(http::statusOf(error));
      }
      ctx.status(http::statusOf(error));
      ctx.send(error.message, "text/plain");
      return {};
    };
    server = std::make_unique<Server>(std::move(settings));
    server->get("/", [](RequestContext& ctx) -> base::Status {
      ctx.send("page", "text/plain");
      return {};
    });
    server->post("/upload", [](RequestContext& ctx) -> base::Status {
      ctx.send(std::to_string(ctx.body().size()), "text/plain");
      return {};
    });
    port = server->start("127.0.0.1:0").value_or(0);
    ASSERT_NE(port, 0);
  }
  std::vector<int> seen() {
    std::lock_guard lock(mutex);
    return errors;
  }

  std::unique_ptr<Server> server;
  unsigned short port = 0;
  std::mutex mutex;
  std::vector<int> errors;
};

ServerSettings Limits(std::chrono::milliseconds idle, std::chrono::milliseconds header, std::chrono::milliseconds body,
                      std::size_t bodyMinRate = 0) {
  ServerSettings settings;
  settings.idleTimeout = idle;
  settings.headerTimeout = header;
  settings.bodyTimeout = body;
  settings.bodyMinRate = bodyMinRate;
  return settings;
}

TEST_F(ClientLimitsTest, IdleConnectionsAreClosedQuietlyAfterTheIdleLimit) {
  start(Limits(400ms, 10s, 10s));
  RawClient fresh(port);
  RawClient keptAlive(port);
  ASSERT_TRUE(keptAlive.send(Request("GET", "/")));
  ASSERT_TRUE(keptAlive.read());
  EXPECT_FALSE(fresh.closedByPeerWithin(150));
  EXPECT_TRUE(fresh.closedByPeerWithin(2000));
  EXPECT_TRUE(keptAlive.closedByPeerWithin(2000));
  EXPECT_TRUE(seen().empty());  // nobody to answer
}

TEST_F(ClientLimitsTest, HeaderMustBeCompleteWithinItsLimitOfTheFirstByte) {
  start(Limits(10s, 500ms, 10s));
  // Waiting before the first byte is idle time, not header time.
  RawClient patient(port);
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(patient.send(Request("GET", "/")));
  auto answered = patient.read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "page");

  // A client trickling its header one byte at a time is cut off at the limit.
  RawClient trickle(port);
  const std::string request = Request("GET", "/");
  const auto began = Clock::now();
  std::optional<testing::RawResponse> refused;
  for (char byte : request) {
    if (!trickle.send(std::string_view(&byte, 1))) break;
    std::this_thread::sleep_for(100ms);
    if (Clock::now() - began > 700ms) break;
  }
  refused = trickle.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 408);
  EXPECT_EQ(refused->body, "Request Timeout");
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_TRUE(trickle.closedByPeerWithin(2000));

  // A client that sent part of a header and went silent is cut off too.
  RawClient silent(port);
  ASSERT_TRUE(silent.send("GET / HTTP/1.1\r\nHost: x"));
  auto late = silent.read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 408);
  EXPECT_EQ(seen(), (std::vector<int>{408, 408}));
}

TEST_F(ClientLimitsTest, BodyMustArriveAtTheLeastRate) {
  // 300 ms, and one more second for every 1000 bytes.
  start(Limits(10s, 10s, 300ms, 1000));
  RawClient steady(port);
  ASSERT_TRUE(steady.send(Request("POST", "/upload", "Content-Length: 2000\r\n")));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(steady.send(std::string(200, 'x')));
    std::this_thread::sleep_for(100ms);  // 2000 bytes/s, twice the least rate
  }
  auto uploaded = steady.read();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->body, "2000");

  RawClient stalled(port);
  ASSERT_TRUE(stalled.send(Request("POST", "/upload", "Content-Length: 2000\r\n") + std::string(100, 'x')));
  const auto began = Clock::now();
  auto refused = stalled.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 408);
  // 300 ms plus the 100 ms its 100 bytes earned, and a sweep's delay.
  EXPECT_LT(Clock::now() - began, 2s);
  EXPECT_EQ(seen(), (std::vector<int>{408}));
}

TEST_F(ClientLimitsTest, BodyTimeIsCountedFromTheBodysStartNotFromEachRead) {
  // 300 ms, and one more millisecond for every byte: a byte every 100 ms
  // earns far less than it takes, so the answer comes while the client is
  // still sending, however long it would keep it up.
  start(Limits(10s, 10s, 300ms, 1000));
  RawClient trickle(port);
  ASSERT_TRUE(trickle.send(Request("POST", "/upload", "Content-Length: 1000\r\n")));
  bool answered = false;
  for (int sent = 0; sent < 30 && !answered; ++sent) {
    if (!trickle.send("x")) break;
    answered = trickle.readableWithin(100);
  }
  EXPECT_TRUE(answered) << "a byte every 100 ms held the connection for 3 s";
  auto refused = trickle.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 408);
  EXPECT_EQ(seen(), (std::vector<int>{408}));
}

TEST_F(ClientLimitsTest, ZeroLimitsMeanNone) {
  start(Limits(0ms, 0ms, 0ms));
  RawClient idle(port);
  RawClient trickle(port);
  ASSERT_TRUE(trickle.send("GET / HTTP/1.1\r\n"));
  EXPECT_FALSE(idle.closedByPeerWithin(1500));
  ASSERT_TRUE(trickle.send("Host: x\r\n\r\n"));
  auto answered = trickle.read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "page");
  ASSERT_TRUE(idle.send(Request("GET", "/")));
  EXPECT_TRUE(idle.read());
}

TEST_F(ClientLimitsTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  ServerSettings settings;
  settings.maxConnections = 2;
  start(std::move(settings));
  RawClient oldest(port);
  ASSERT_TRUE(oldest.send(Request("GET", "/")));
  ASSERT_TRUE(oldest.read());
  std::this_thread::sleep_for(20ms);
  RawClient younger(port);
  ASSERT_TRUE(younger.send(Request("GET", "/")));
  ASSERT_TRUE(younger.read());

  auto newcomer = RoundTrip(port, Request("GET", "/"));
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->body, "page");
  EXPECT_TRUE(oldest.closedByPeerWithin(1000));
  ASSERT_TRUE(younger.send(Request("GET", "/")));
  EXPECT_TRUE(younger.read());
}

TEST_F(ClientLimitsTest, AtTheCapWithNoneIdleNewClientsAreRefusedWith503) {
  ServerSettings settings;
  settings.maxConnections = 2;
  start(std::move(settings));
  // Both places are taken by requests being sent, which are not idle.
  RawClient first(port);
  RawClient second(port);
  ASSERT_TRUE(first.send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(second.send("GET / HTTP/1.1\r\n"));
  std::this_thread::sleep_for(100ms);

  RawClient third(port);
  ASSERT_TRUE(third.send(Request("GET", "/")));
  auto refused = third.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("Retry-After"), "1");
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_TRUE(refused->has("Date"));
  EXPECT_TRUE(third.closedByPeer());

  // A freed place is taken again.
  ASSERT_TRUE(first.send("Host: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(first.read());
  std::optional<testing::RawResponse> served;
  for (int i = 0; i < 50; ++i) {
    served = RoundTrip(port, Request("GET", "/"));
    if (served && served->status == 200) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "page");
}

}  // namespace
}  // namespace http

namespace http {
namespace {

TEST(ConnectionTable, ClosesThoseWaitingLongestForARequestAndEachOnce) {
  detail::ConnectionTable table;
  const Clock::time_point t0 = Clock::now();
  // Descriptors that are no sockets: shutting them down does nothing.
  std::vector<std::unique_ptr<detail::ConnectionTable::Entry>> entries;
  for (int i = 0; i < 6; ++i) {
    entries.push_back(std::make_unique<detail::ConnectionTable::Entry>(-1));
    table.add(*entries.back());
  }
  // Entry i has waited since t0 - i seconds; entry 5 is busy answering.
  for (int i = 0; i < 6; ++i) {
    entries[i]->waitFor(i == 5 ? Wait::answer : Wait::request, t0 - std::chrono::seconds(i));
  }
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.closeLongestWaiting(2), 2u);  // entries 4 and 3
  EXPECT_EQ(table.closeLongestWaiting(5), 3u);  // 2, 1 and 0; never 5, nor 4 and 3 again
  EXPECT_EQ(table.closeLongestWaiting(5), 0u);
  table.remove(*entries[2]);
  EXPECT_EQ(table.size(), 5u);
  for (auto& entry : entries) {
    if (entry != entries[2]) table.remove(*entry);
  }
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace http
