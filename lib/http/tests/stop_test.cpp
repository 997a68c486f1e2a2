// A clean stop: no new connections, idle ones closed, answers in flight
// finished, and a limit on how long that may take.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "http/server.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RawClient;
using testing::Request;

class StopTest : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds stopTimeout, std::chrono::milliseconds handlerTime) {
    ServerSettings settings;
    settings.stopTimeout = stopTimeout;
    server = std::make_unique<Server>(std::move(settings));
    server->get("/slow", [this, handlerTime](RequestContext& ctx) -> base::Status {
      inside.fetch_add(1);
      std::this_thread::sleep_for(handlerTime);
      ctx.send("slow", "text/plain");
      return {};
    });
    server->get("/", [](RequestContext& ctx) -> base::Status {
      ctx.send("page", "text/plain");
      return {};
    });
    port = server->start("127.0.0.1:0").value_or(0);
    ASSERT_NE(port, 0);
  }
  void waitInside(int count) {
    for (int i = 0; i < 200 && inside.load() < count; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(inside.load(), count);
  }
  // Stops and reports how long until the server was stopped.
  Clock::duration stopAndWait() {
    const auto began = Clock::now();
    server->requestStop();
    server->requestStop();  // a second request changes nothing
    server->waitUntilStopped();
    return Clock::now() - began;
  }

  std::unique_ptr<Server> server;
  unsigned short port = 0;
  std::atomic<int> inside{0};
};

TEST_F(StopTest, FinishesAnswersInFlightAndClosesIdleConnections) {
  start(5s, 600ms);
  RawClient idle(port);
  RawClient keptAlive(port);
  ASSERT_TRUE(keptAlive.send(Request("GET", "/")));
  ASSERT_TRUE(keptAlive.read());
  RawClient busy(port);
  ASSERT_TRUE(busy.send(Request("GET", "/slow")));
  waitInside(1);

  auto stopped = std::async(std::launch::async, [this] { return stopAndWait(); });
  EXPECT_TRUE(idle.closedByPeerWithin(300));
  EXPECT_TRUE(keptAlive.closedByPeerWithin(300));
  // No new connection is taken.
  std::this_thread::sleep_for(50ms);
  RawClient late(port);
  EXPECT_FALSE(late.connected() && late.send(Request("GET", "/")) && late.read());

  auto answer = busy.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "slow");
  EXPECT_TRUE(busy.closedByPeer());
  const Clock::duration took = stopped.get();
  EXPECT_GE(took, 400ms);  // it waited for the answer
  EXPECT_LT(took, 3s);
}

TEST_F(StopTest, CutsWhatIsStillOpenAfterTheStopLimit) {
  start(300ms, 1200ms);
  // A header that never completes is not an answer in flight; it is cut.
  RawClient halfSent(port);
  ASSERT_TRUE(halfSent.send("GET / HTTP/1.1\r\nHost: x"));
  // A handler longer than the limit finishes, but its client is cut.
  RawClient slow(port);
  ASSERT_TRUE(slow.send(Request("GET", "/slow")));
  waitInside(1);

  const Clock::duration took = stopAndWait();
  EXPECT_GE(took, 800ms);  // the handler cannot be interrupted
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(halfSent.closedByPeerWithin(100));
  EXPECT_FALSE(slow.read());
}

TEST_F(StopTest, StopsAtOnceWhenNothingIsInFlight) {
  start(5s, 0ms);
  RawClient idle(port);
  ASSERT_TRUE(idle.send(Request("GET", "/")));
  ASSERT_TRUE(idle.read());
  EXPECT_LT(stopAndWait(), 1s);
  EXPECT_TRUE(idle.closedByPeerWithin(100));
}

}  // namespace
}  // namespace http
