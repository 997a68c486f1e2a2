// A head whose lines are folded (a line beginning with a space or a tab) is
// refused with 400 before anything reads it, whichever field it continues.

#include "request_head.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "http/http_error.hpp"
#include "http/server.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using testing::RawClient;

struct Spelling {
  const char* name;
  std::string request;
  bool folded;
};

std::vector<Spelling> Spellings() {
  const std::string line = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  return {
      {"plain", line + "Content-Length: 2\r\n\r\nab", false},
      {"spaces inside a value", line + "X-Note: a  b\t c\r\nContent-Length: 2\r\n\r\nab", false},
      {"Content-Length folded", line + "Content-Length:\r\n 2\r\n\r\nab", true},
      {"Content-Length continued", line + "Content-Length: 2\r\n 0\r\n\r\nab", true},
      {"Transfer-Encoding folded", line + "Transfer-Encoding:\r\n\tchunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", true},
      {"Transfer-Encoding continued", line + "Transfer-Encoding: chunked\r\n , identity\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       true},
      {"any field, tab", line + "X-Note: a\r\n\tb\r\nContent-Length: 2\r\n\r\nab", true},
      {"Host continued", "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n x\r\nContent-Length: 2\r\n\r\nab", true},
      {"first field line indented", "POST /upload HTTP/1.1\r\n Host: 127.0.0.1\r\nContent-Length: 2\r\n\r\nab", true},
  };
}

TEST(HeadIsFolded, OnlyAWholeHeadWithALineBeginningInWhiteSpace) {
  for (const Spelling& s : Spellings()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(detail::headIsFolded(s.request, 4096), s.folded);
    // Until its empty line has come, a head is not judged.
    const std::size_t end = s.request.find("\r\n\r\n");
    EXPECT_FALSE(detail::headIsFolded(std::string_view(s.request).substr(0, end + 2), 4096));
  }
  // The body (or the next request) after the head is not looked at.
  EXPECT_FALSE(detail::headIsFolded("GET / HTTP/1.1\r\nHost: x\r\n\r\n x\r\n\tY\r\n\r\n", 4096));
  // Nor anything past the limit.
  EXPECT_FALSE(detail::headIsFolded("GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n", 20));
}

TEST(HeadIsFolded, TheServerRefusesEveryFoldedSpellingWith400) {
  std::atomic<int> handled{0};
  Server server(ServerSettings{});
  server.post("/upload", [&handled](RequestContext& ctx) -> base::Status {
    handled.fetch_add(1);
    ctx.send(std::string(ctx.body()), "text/plain");
    return {};
  });
  const auto port = server.start("127.0.0.1:0");
  ASSERT_TRUE(port);
  int served = 0;
  for (const Spelling& s : Spellings()) {
    SCOPED_TRACE(s.name);
    RawClient client(*port);
    ASSERT_TRUE(client.send(s.request));
    auto response = client.read();
    ASSERT_TRUE(response);
    if (s.folded) {
      EXPECT_EQ(response->status, 400);
      EXPECT_EQ(response->header("Connection"), "close");
      EXPECT_TRUE(client.closedByPeer());
    } else {
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body, "ab");
      ++served;
    }
  }
  EXPECT_EQ(handled.load(), served);
}

}  // namespace
}  // namespace http
