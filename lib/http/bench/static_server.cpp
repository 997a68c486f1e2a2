// A server that serves a directory the way the blog serves its static files
// (static service, then the cross-origin and recovery steps), plus one route
// "/page" shaped like the blog's cached main page, for measuring both paths.
//
// Usage: http_static_bench <directory> <port>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "http/server.hpp"

namespace {

// Stands in for a page render: about 20 us of work over a cached value,
// giving a page of about 20 KB.
std::string RenderPage(const std::string& cached) {
  std::string page;
  page.reserve(cached.size() * 4);
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
    page.clear();
    for (int i = 0; i < 4; ++i) page += cached;
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <directory> <port>\n", argv[0]);
    return 2;
  }
  const std::map<std::string, std::string> cache = {{"main", std::string(5000, 'p')}};
  http::Server server(http::ServerSettings{});
  server.get("/page", [&cache](http::RequestContext& ctx) -> base::Status {
    ctx.send(RenderPage(cache.at("main")), "text/html; charset=utf-8");
    return {};
  });
  // The hand-off to the pool alone, without the page's work.
  server.get("/hop", [](http::RequestContext& ctx) -> base::Status {
    ctx.send("hop", "text/plain");
    return {};
  });
  server.staticFiles("/", argv[1]);
  server.use("", http::cors());
  server.use("", http::recover());
  const base::Status served = server.listen(std::string("127.0.0.1:") + argv[2]);
  std::fprintf(stderr, "%s\n", served.error().message.c_str());
  return 1;
}
