// Answering a kept body over a keep-alive connection costs the server no
// heap allocation per request: every allocation made on the threads that
// answer requests while a stream of such requests is answered is counted.
// (A loop thread the watch starts because a descheduled thread looked
// blocked, as happens under a sanitizer on a busy machine, allocates to
// start; that is no cost of a request.)

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "http/kept_body.hpp"
#include "http/server.hpp"
#include "raw_client.hpp"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> serverAllocations{0};
// Threads that have run the handler: the ones that answer requests.
thread_local bool answeringThread = false;

void Count() {
  if (counting.load(std::memory_order_relaxed) && answeringThread) {
    serverAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

// Out of line: inlined, g++ 12 sees free() meet operator new (or
// operator delete meet malloc) and warns of a mismatch that is none.
[[gnu::noinline]] void* operator new(std::size_t size) {
  Count();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  Count();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  if (void* p = std::aligned_alloc(static_cast<std::size_t>(align), (size + static_cast<std::size_t>(align) - 1) &
                                                                        ~(static_cast<std::size_t>(align) - 1))) {
    return p;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace http {
namespace {

using testing::RawClient;
using testing::Request;

TEST(Allocation, KeptPageHitsAllocateNothingOnTheServer) {
  std::string page;
  for (int i = 0; i < 100; ++i) page += "<article><h2>Статья " + std::to_string(i) + "</h2></article>\n";
  auto kept = KeptBody::make(page, "text/html; charset=utf-8");
  Server server{ServerSettings{}};
  const Handler article = [&kept](RequestContext& ctx) -> base::Status {
    answeringThread = true;
    if (ctx.param("article").empty()) return base::fail("no parameter");
    ctx.sendKept(kept);
    return {};
  };
  server.get("/article/:article", article);
  server.head("/article/:article", article);
  const auto port = server.start("127.0.0.1:0");
  ASSERT_TRUE(port);

  // Browser-like requests, so the headers fill the parser as they would.
  const std::string headers =
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0\r\n"
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
      "Accept-Language: ru-RU,ru;q=0.9,en;q=0.8\r\n"
      "Connection: keep-alive\r\n";
  const std::string requests[] = {
      Request("GET", "/article/hello-world", headers),
      Request("GET", "/article/hello-world", headers + "Accept-Encoding: gzip, deflate, br\r\n"),
      Request("GET", "/article/hello-world", headers + "Accept-Encoding: gzip\r\n"),
      Request("HEAD", "/article/hello-world", headers + "Accept-Encoding: br\r\n"),
  };
  RawClient client(*port);
  ASSERT_TRUE(client.connected());
  const auto exchange = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      for (std::size_t r = 0; r < std::size(requests); ++r) {
        if (!client.send(requests[r])) return false;
        auto answer = client.read(r == 3);
        if (!answer || answer->status != 200) return false;
      }
    }
    return true;
  };
  // Warm-up: compressed copies made, buffers and coroutine frames grown.
  ASSERT_TRUE(exchange(50));
  counting = true;
  const bool answered = exchange(500);
  counting = false;
  ASSERT_TRUE(answered);
  EXPECT_EQ(serverAllocations.load(), 0) << "over " << 500 * std::size(requests) << " requests";
  server.stop();
}

}  // namespace
}  // namespace http
