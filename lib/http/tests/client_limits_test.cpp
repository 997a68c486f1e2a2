// How long the server waits on clients and how many it serves: the pure
// decisions, then the server over real sockets with small limits.

#include "client_limits.hpp"
#include "connection_table.hpp"

#include <gtest/gtest.h>

#include <array>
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
  limits.bodyMaxTime = 0ms;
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
  none.idleTimeout = none.headerTimeout = none.bodyTimeout = none.bodyMaxTime = 0ms;
  for (Wait wait : {Wait::request, Wait::header, Wait::body}) {
    EXPECT_EQ(detail::waitDeadline(none, wait, t0, 1000), never);
  }
  ServerSettings noRate = limits;
  noRate.bodyMinRate = 0;
  EXPECT_EQ(detail::waitDeadline(noRate, Wait::body, t0, 1'000'000), t0 + 20s);
}

TEST(WaitDeadline, ABodyEndsAtItsCeilingHoweverMuchItEarned) {
  ServerSettings limits;
  limits.bodyTimeout = 20s;
  limits.bodyMinRate = 500;
  limits.bodyMaxTime = 120s;
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::chrono::milliseconds bodyTimeout;
    std::size_t bodyMinRate;
    std::size_t received;
    Clock::time_point want;
  };
  const std::vector<Case> cases = {
      {"below the ceiling the rate rules", 20s, 500, 5000, t0 + 30s},
      {"4 MB at 600 B/s would earn 2.2 hours", 20s, 500, 4'000'000, t0 + 120s},
      {"no rate", 200s, 0, 0, t0 + 120s},
      {"no body limit but the ceiling", 0s, 500, 0, t0 + 120s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    limits.bodyTimeout = c.bodyTimeout;
    limits.bodyMinRate = c.bodyMinRate;
    EXPECT_EQ(detail::waitDeadline(limits, Wait::body, t0, c.received), c.want);
  }
  // The ceiling is the body's only: other waits keep their own limits.
  EXPECT_EQ(detail::waitDeadline(limits, Wait::request, t0), t0 + limits.idleTimeout);
}

TEST(AddressLimit, AShareOfTheCapButNeverFewerThanEight) {
  struct Case {
    std::size_t cap;
    std::size_t share;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {20000, 10, 2000},   {18493, 10, 1849},
      {100, 10, 10},       {40, 10, 8},
      {4, 10, 4},  // never more than the cap
      {20000, 0, 20000},   {20000, 100, 20000},
      {20000, 250, 20000}, {std::size_t{1} << 62, 50, std::size_t{1} << 61},  // no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.share) + "% of " + std::to_string(c.cap));
    EXPECT_EQ(detail::addressLimit(c.cap, c.share), c.want);
  }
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
    server->get("/address", [](RequestContext& ctx) -> base::Status {
      ctx.send(std::string(ctx.clientAddress()), "text/plain");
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
  // Both places are taken by requests just begun, which are spared.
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

// Sends `each[i]` bytes to `clients[i]`, for every client, `rounds` times
// 100 ms apart: clients that keep sending, each at its own rate.
void Trickle(const std::vector<RawClient*>& clients, const std::vector<std::size_t>& each, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) clients[i]->send(std::string(each[i], 'x'));
    std::this_thread::sleep_for(100ms);
  }
}

// Keep-alive connections from `from`, each answered once, made 20 ms apart
// (so the first has sent least per second), with `headers` on their request.
std::vector<std::unique_ptr<RawClient>> Answered(unsigned short port, const char* from, std::size_t count,
                                                 const std::string& headers = "") {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<RawClient>(port, from));
    EXPECT_TRUE(clients.back()->send(Request("GET", "/", headers)));
    EXPECT_TRUE(clients.back()->read());
    std::this_thread::sleep_for(20ms);
  }
  return clients;
}

TEST_F(ClientLimitsTest, AtTheCapTheSlowestSenderMakesRoomWhateverItWaitsFor) {
  ServerSettings settings;
  settings.maxConnections = 3;
  settings.addressShare = 0;
  start(std::move(settings));
  // None waits for a request: two send a body, one its header.
  RawClient slowBody(port);
  RawClient fastBody(port);
  RawClient header(port);
  ASSERT_TRUE(slowBody.send(Request("POST", "/upload", "Content-Length: 100000\r\n")));
  ASSERT_TRUE(fastBody.send(Request("POST", "/upload", "Content-Length: 100000\r\n")));
  ASSERT_TRUE(header.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "));
  // 100, 3000 and 200 bytes a second, for longer than a newcomer is spared.
  Trickle({&slowBody, &fastBody, &header}, {10, 300, 20}, 12);

  auto newcomer = RoundTrip(port, Request("GET", "/"));
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->status, 200);
  EXPECT_TRUE(slowBody.closedByPeerWithin(1000));
  EXPECT_FALSE(fastBody.closedByPeerWithin(100));
  ASSERT_TRUE(header.send("y\r\n\r\n"));
  auto answered = header.read();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "page");
  EXPECT_TRUE(seen().empty());  // closed to make room, not answered
}

TEST_F(ClientLimitsTest, ABodyEndsAtItsCeilingHoweverSteadilyItComes) {
  // 300 ms and a second for every 1000 bytes, but never more than a second.
  ServerSettings settings = Limits(10s, 10s, 300ms, 1000);
  settings.bodyMaxTime = 1s;
  start(std::move(settings));
  RawClient steady(port);
  ASSERT_TRUE(steady.send(Request("POST", "/upload", "Content-Length: 100000\r\n")));
  const auto began = Clock::now();
  // 2000 bytes a second earn two seconds a second: only the ceiling ends it.
  while (Clock::now() - began < 2500ms && steady.send(std::string(200, 'x'))) std::this_thread::sleep_for(100ms);
  // The answer came while it was still sending (after it stopped, its body
  // would stall out at the rate).
  const auto asked = Clock::now();
  auto refused = steady.read();
  EXPECT_LT(Clock::now() - asked, 500ms);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 408);
  EXPECT_EQ(seen(), (std::vector<int>{408}));
}

TEST_F(ClientLimitsTest, OneAddressHoldsNoMoreThanItsShare) {
  ServerSettings settings;
  settings.maxConnections = 100;
  settings.addressShare = 8;  // 8 connections
  start(std::move(settings));
  auto held = Answered(port, "127.0.0.2", 8);
  std::this_thread::sleep_for(1100ms);  // none is new any more

  // Another address is not held back by this one.
  auto other = RoundTrip(port, Request("GET", "/"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_FALSE(held.front()->closedByPeerWithin(300));

  // A ninth from the same address: its slowest sender makes room.
  RawClient ninth(port, "127.0.0.2");
  ASSERT_TRUE(ninth.send(Request("GET", "/")));
  auto served = ninth.read();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_TRUE(held.front()->closedByPeerWithin(1000));
  for (std::size_t i = 1; i < held.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(held[i]->send(Request("GET", "/")));
    EXPECT_TRUE(held[i]->read());
  }
}

TEST_F(ClientLimitsTest, BehindATrustedProxyTheForwardedClientIsTheAddressAndHoldsTheShare) {
  ServerSettings settings;
  settings.maxConnections = 100;
  settings.addressShare = 8;
  settings.trustedProxies = {"127.0.0.4"};
  start(std::move(settings));
  const std::string forwarded = "X-Forwarded-For: 198.51.100.1, 203.0.113.5\r\n";
  RawClient proxy(port, "127.0.0.4");
  ASSERT_TRUE(proxy.send(Request("GET", "/address", forwarded)));
  auto throughProxy = proxy.read();
  ASSERT_TRUE(throughProxy);
  EXPECT_EQ(throughProxy->body, "203.0.113.5");
  RawClient direct(port, "127.0.0.5");
  ASSERT_TRUE(direct.send(Request("GET", "/address", forwarded)));
  auto notThroughProxy = direct.read();
  ASSERT_TRUE(notThroughProxy);
  EXPECT_EQ(notThroughProxy->body, "127.0.0.5");

  // Thirteen connections of the proxy: eight for one client, five for another.
  auto first = Answered(port, "127.0.0.4", 8, "X-Forwarded-For: 203.0.113.7\r\n");
  auto second = Answered(port, "127.0.0.4", 5, "X-Forwarded-For: 203.0.113.8\r\n");
  std::this_thread::sleep_for(1100ms);
  RawClient ninth(port, "127.0.0.4");
  ASSERT_TRUE(ninth.send(Request("GET", "/", "X-Forwarded-For: 203.0.113.7\r\n")));
  auto served = ninth.read();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_TRUE(first.front()->closedByPeerWithin(1000));
  EXPECT_FALSE(second.front()->closedByPeerWithin(100));
  EXPECT_FALSE(proxy.closedByPeerWithin(100));
}

}  // namespace
}  // namespace http

namespace http {
namespace {

TEST(ConnectionTable, ClosesTheSlowestSendersAndEachOnce) {
  detail::ConnectionTable table;
  const Clock::time_point t0 = Clock::now();
  // Descriptors that are no sockets: shutting them down does nothing.
  std::vector<std::unique_ptr<detail::ConnectionTable::Entry>> entries;
  // Entry i connected i + 1 seconds before t0 and sent nothing; each waits
  // for something else, and entry 5 is busy answering.
  const std::array<Wait, 6> waits = {Wait::request, Wait::header, Wait::body,
                                     Wait::request, Wait::header, Wait::answer};
  for (int i = 0; i < 6; ++i) {
    entries.push_back(std::make_unique<detail::ConnectionTable::Entry>(-1, t0 - std::chrono::seconds(i + 1)));
    EXPECT_TRUE(table.add(*entries.back(), "", 0));
    entries[i]->waitFor(waits[i], Clock::time_point::max());
  }
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.closeSlowest(2, t0), 2u);  // entries 4 and 3
  EXPECT_EQ(table.closeSlowest(5, t0), 3u);  // 2, 1 and 0; never 5, nor 4 and 3 again
  EXPECT_EQ(table.closeSlowest(5, t0), 0u);
  table.remove(*entries[2]);
  EXPECT_EQ(table.size(), 5u);
  for (auto& entry : entries) {
    if (entry != entries[2]) table.remove(*entry);
  }
  EXPECT_EQ(table.size(), 0u);
}

TEST(ConnectionTable, AnAddressAtItsLimitMakesRoomFromItsOwnConnections) {
  detail::ConnectionTable table;
  const Clock::time_point t0 = Clock::now() - std::chrono::seconds(10);
  std::vector<std::unique_ptr<detail::ConnectionTable::Entry>> added;
  const auto connect = [&](std::string_view address, std::size_t received, Wait wait) {
    auto entry = std::make_unique<detail::ConnectionTable::Entry>(-1, t0);
    entry->received(received);
    entry->waitFor(wait, Clock::time_point::max());
    if (!table.add(*entry, address, 2)) return false;
    added.push_back(std::move(entry));
    return true;
  };
  EXPECT_TRUE(connect("192.0.2.1", 500, Wait::body));    // 0
  EXPECT_TRUE(connect("192.0.2.1", 100, Wait::answer));  // 1: never closed
  EXPECT_TRUE(connect("192.0.2.2", 0, Wait::request));   // 2: another address
  EXPECT_TRUE(connect("192.0.2.1", 0, Wait::answer));    // 3: 0 was closed for it
  EXPECT_FALSE(connect("192.0.2.1", 0, Wait::request));  // 1 and 3 are being answered
  EXPECT_TRUE(connect("", 0, Wait::request));            // 4: counts against no address
  EXPECT_TRUE(connect("192.0.2.2", 0, Wait::request));   // 5: 2 and 5 fill 192.0.2.2
  EXPECT_EQ(table.size(), 6u);
  // A client known at last moves to its address, under the same rule.
  EXPECT_FALSE(table.moveTo(*added[4], "192.0.2.1", 2));
  EXPECT_TRUE(table.moveTo(*added[4], "192.0.2.3", 2));
  // 2, 4 and 5; 0 was closed already.
  EXPECT_EQ(table.closeSlowest(10, Clock::now()), 3u);
  for (auto& entry : added) table.remove(*entry);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace http
