/*
 * Runs Sampler against the live process and machine, so the tests check bounds, differences and
 * elapsed time, not exact figures. A loopback connection made in the process gives the connection
 * count a known change. Short periods exercise the background sampling; periods of an hour leave
 * only the sample taken at creation.
 */
#include "metrics/sampler.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Sampler, FirstSampleIsReadyAtCreation) {
  metrics::Sampler sampler;
  auto s = sampler.latest();
  EXPECT_GT(s.pid.ram, 0u);
  EXPECT_GT(s.os.totalRam, 0u);
  EXPECT_GT(s.os.ram, 0u);
  EXPECT_LT(s.os.ram, s.os.totalRam);
  EXPECT_LT(s.pid.ram, s.os.totalRam);
  EXPECT_GE(s.pid.cpu, 0);
  EXPECT_GE(s.os.cpu, 0);
  EXPECT_LE(s.os.cpu, 100);
  EXPECT_GE(s.os.loadAvg, 0);
}

// Holds one loopback connection open: a listener, a client and the accepted end.
class LoopbackConnection {
 public:
  LoopbackConnection() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    if (listen(listener_, 1) != 0) return;
    // The zeroed address asked for port 0, so the kernel picked a free one; connect needs the real
    // number read back.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the handshake through the listen backlog, so connect returns before
    // accept is called and one thread can do both.
    if (connect(client_, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    accepted_ = accept(listener_, nullptr, nullptr);
  }
  ~LoopbackConnection() {
    // Members start at -1, so after an early return only the sockets that were opened are closed.
    for (int fd : {accepted_, client_, listener_}) {
      if (fd >= 0) close(fd);
    }
  }
  // accepted_ is set last, so it alone shows that the earlier steps succeeded.
  bool open() const { return accepted_ >= 0; }

 private:
  int listener_ = -1;
  int client_ = -1;
  int accepted_ = -1;
};

TEST(Sampler, CountsOwnConnectionsButNotListeners) {
  auto before = metrics::Sampler(std::chrono::hours(1)).latest();
  LoopbackConnection connection;
  ASSERT_TRUE(connection.open());
  auto during = metrics::Sampler(std::chrono::hours(1)).latest();
  // Both ends belong to this process; the listener does not count.
  EXPECT_EQ(during.pid.conns, before.pid.conns + 2);
  EXPECT_GE(during.os.conns, during.pid.conns);
}

TEST(Sampler, KeepsSamplingInTheBackground) {
  metrics::Sampler sampler(std::chrono::milliseconds(20));
  auto first = sampler.latest();
  // Burn a little CPU so the process figure moves; give up after a bound.
  bool changed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // volatile keeps the compiler from removing the loop, whose result nobody reads.
  volatile std::uint64_t spin = 0;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 1'000'000; ++i) spin = spin + i;
    changed = !(sampler.latest() == first);
  }
  EXPECT_TRUE(changed);
}

TEST(Sampler, StopsPromptlyWithALongPeriod) {
  // The destructor must not wait out the period.
  auto started = std::chrono::steady_clock::now();
  { metrics::Sampler sampler(std::chrono::hours(1)); }
  // The bound leaves room for a slow machine yet stays far below the one-hour period.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
