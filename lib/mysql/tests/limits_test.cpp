// Time limits and the connection cap against a peer that accepts and never
// answers, and the self-connection check. No database server needed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "mysql/connection.hpp"
#include "mysql/error.hpp"
#include "mysql/pool.hpp"
#include "silent_peer.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

mysql::ConnectParams silentParams(const mysql_test::SilentPeer& peer) {
  mysql::ConnectParams params{"user", "pass", "127.0.0.1", peer.port(), "db"};
  params.connectTimeout = 1s;
  params.readTimeout = 1s;
  params.writeTimeout = 1s;
  return params;
}

// Runs `call` on its own thread and waits at most `limit`; a call still
// blocked then is a failure (the peer's close in the caller's teardown frees it).
template <class Call>
auto within(std::chrono::seconds limit, Call call) {
  auto running = std::async(std::launch::async, call);
  const bool finished = running.wait_for(limit) == std::future_status::ready;
  return std::pair{finished, std::move(running)};
}

TEST(ConnectLimit, SilentServerFailsTheConnectWithinItsLimit) {
  mysql_test::SilentPeer peer;
  ASSERT_FALSE(peer.port().empty());
  const auto begin = Clock::now();
  auto [finished, result] = within(10s, [&] { return mysql::Connection::open(silentParams(peer)); });
  if (!finished) peer.close();
  ASSERT_TRUE(finished) << "connect still waiting for the greeting after 10 s";
  const auto took = Clock::now() - begin;
  auto connection = result.get();
  ASSERT_FALSE(connection);
  EXPECT_TRUE(mysql::isConnectionError(connection.error().code)) << connection.error().message;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
}

TEST(PoolCap, CallerBeyondTheCapFailsAfterTheWaitLimit) {
  mysql_test::SilentPeer peer;
  ASSERT_FALSE(peer.port().empty());
  mysql::PoolParams params{.connect = silentParams(peer), .maxOpen = 1, .maxWait = 300ms};
  params.connect.connectTimeout = 3s;
  mysql::Pool pool(params);
  base::Context ctx;

  auto first = std::async(std::launch::async, [&] { return pool.ping(ctx); });  // holds the only slot
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pool.stats().open, 1u);
  const auto begin = Clock::now();
  auto [finished, second] = within(10s, [&] { return pool.ping(ctx); });
  if (!finished) peer.close();
  ASSERT_TRUE(finished);
  const auto took = Clock::now() - begin;
  auto refused = second.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mysql: no free connection for visitors within 300 ms (1 open)");
  EXPECT_EQ(mysql::kindOf(refused.error()), mysql::ErrorKind::busy) << "told apart from the server's errors";
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2s) << "the caller waited for the connect instead of its own limit";

  EXPECT_FALSE(first.get());
  EXPECT_EQ(pool.stats().open, 0u) << "a failed connect gives its slot back";
}

TEST(PoolCap, CallerBeyondTheWaitingCallersFailsAtOnce) {
  mysql_test::SilentPeer peer;
  mysql::PoolParams params{.connect = silentParams(peer), .maxOpen = 1, .maxWait = 2s, .maxWaiting = 2};
  params.connect.connectTimeout = 2s;
  mysql::Pool pool(params);
  base::Context ctx;
  std::vector<std::future<base::Status>> held;
  for (int i = 0; i < 3; ++i) {  // one connecting, two waiting
    held.push_back(std::async(std::launch::async, [&] { return pool.ping(ctx); }));
    std::this_thread::sleep_for(100ms);
  }
  const auto begin = Clock::now();
  auto refused = pool.ping(ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mysql: no free connection for visitors (1 open, 2 callers waiting)");
  EXPECT_EQ(mysql::kindOf(refused.error()), mysql::ErrorKind::busy);
  EXPECT_LT(Clock::now() - begin, 500ms);
  for (auto& call : held) EXPECT_FALSE(call.get());
  EXPECT_EQ(pool.stats().open, 0u);
}

TEST(PoolCap, ReturnedConnectionWakesAWaiterBeforeItsLimit) {
  mysql_test::SilentPeer peer;
  mysql::PoolParams params{.connect = silentParams(peer), .maxOpen = 1, .maxWait = 5s};
  params.connect.connectTimeout = 1s;
  mysql::Pool pool(params);
  base::Context ctx;
  auto first = std::async(std::launch::async, [&] { return pool.ping(ctx); });
  std::this_thread::sleep_for(100ms);
  // Waits for the slot, gets it once the first connect fails (about 1 s), then fails its own connect.
  const auto begin = Clock::now();
  auto second = pool.ping(ctx);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("Lost connection"), std::string::npos) << second.error().message;
  EXPECT_LT(Clock::now() - begin, 4s);
  EXPECT_FALSE(first.get());
}

// A socket bound to a free port and connected to that same port: Linux joins
// it to itself, just as when the kernel picks the dialled port as ours.
int selfConnectedSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SelfConnection, FoundOnlyWhenBothEndsAreOneAddress) {
  const int self = selfConnectedSocket();
  ASSERT_GE(self, 0);
  EXPECT_TRUE(mysql::isSelfConnected(self));
  ::close(self);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_FALSE(mysql::isSelfConnected(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);

  mysql_test::SilentPeer peer;
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(mysql::isSelfConnected(client)) << "not connected yet";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(peer.port())));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_FALSE(mysql::isSelfConnected(client));
  ::close(client);
}

// Moves the calling thread into a network namespace of its own whose
// ephemeral range is the single port `port`, so a connect to that port on
// 127.0.0.1 always picks it as its own port. Needs root; false otherwise.
bool ownNetworkWithEphemeralPort(int port) {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::snprintf(lo.ifr_name, sizeof lo.ifr_name, "lo");
  const bool up =
      ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0 && ((lo.ifr_flags |= IFF_UP), ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0);
  ::close(fd);
  std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range << port << ' ' << port;
  range.close();
  return up && !range.fail();
}

TEST(SelfConnection, ConnectRefusesItAtOnce) {
  constexpr int kPort = 40000;
  std::optional<base::Result<mysql::Connection>> result;
  std::chrono::steady_clock::duration took{};
  bool isolated = false;
  std::thread probe([&] {
    isolated = ownNetworkWithEphemeralPort(kPort);
    if (!isolated) return;
    mysql::ConnectParams params{"user", "pass", "127.0.0.1", std::to_string(kPort), "db"};
    params.connectTimeout = 5s;
    const auto begin = Clock::now();
    result = mysql::Connection::open(params);
    took = Clock::now() - begin;
  });
  probe.join();
  if (!isolated) GTEST_SKIP() << "needs root for a network namespace of its own";
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().message,
            "dial tcp 127.0.0.1:40000: connected to itself (nothing listens there; choose a port below 32768)");
  EXPECT_LT(took, 2s) << "waited for the greeting from itself";
}

}  // namespace
