// Raw bytes through the whole request chain of a running server: routes like
// the blog's, an access-checked group, body parsing, static files, the
// cross-origin and recovery steps and an error handler. Each input is one
// connection's worth of bytes; the server must answer or close in time and
// stay able to serve a normal request afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "http/basic_auth.hpp"
#include "http/form_body.hpp"
#include "http/http_error.hpp"
#include "http/server.hpp"

namespace sample {

// Target of http::parseBody in the two admin tag routes, with integer, text and boolean fields for
// the body to fill.
struct TagForm {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;
  bool Hidden = false;
};
BOOST_DESCRIBE_STRUCT(TagForm, (), (ID, Tag, URL, Hidden))

}  // namespace sample

namespace {

namespace fs = std::filesystem;

// Bounds the whole wait for an answer in ReadToClose, not each single poll.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(1500);

// A page as the blog sends one: rendered bytes, or the renderer's error.
base::Status Page(http::RequestContext& ctx, std::string_view name) {
  if (name == "broken") return base::fail("render: template broken does not exist");
  ctx.send("<html>_layout/" + std::string(name) + "</html>", "text/html; charset=utf-8");
  return {};
}

fs::path MakeSite() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal. The unique name also keeps parallel fuzzing processes apart.
  char pattern[] = "/tmp/velbrook-fuzz-site-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) std::abort();
  const fs::path root(made);
  // The directories come first because std::ofstream does not create them, and a failed open here
  // would go unnoticed.
  fs::create_directories(root / "css");
  fs::create_directories(root / "img" / "sub");
  std::ofstream(root / "css" / "site.css") << "body { color: #333; }\n";
  std::ofstream(root / "robots.txt") << "User-agent: *\nDisallow: /admin\n";
  std::ofstream(root / "index.html") << "<!doctype html><p>static index</p>\n";
  std::ofstream(root / "img" / "sub" / "dot.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  // Opened and closed without a write, which leaves a file of zero length.
  std::ofstream(root / "empty.txt");
  return root;
}

base::Status Text(http::RequestContext& ctx, std::string text) {
  ctx.send(std::move(text), "text/plain; charset=utf-8");
  return {};
}

http::ServerSettings Settings() {
  http::ServerSettings settings;
  settings.bodyLimit = 64 * 1024;
  settings.errorHandler = [](http::RequestContext& ctx, const base::Error& error) -> base::Status {
    // Errors that carry no HTTP status, such as those from base::fail or a thrown exception, are
    // answered as 500.
    const int status = http::isHttpError(error) ? http::statusOf(error) : 500;
    ctx.status(status);
    // The article route fails for this name and then the error handler fails as well, which drives
    // the server through an error raised while reporting an error.
    if (ctx.param("article") == "broken-handler") return base::fail("error page failed");
    ctx.send(status == 404 ? "<h1>Страница не найдена</h1>" : "<h1>Ошибка сервера</h1>", "text/html; charset=utf-8");
    return {};
  };
  return settings;
}

// Registration order matters: the routes come before the static files mounted on "/", and /panic
// comes after recover(), so that the recovery step is already in place when its exception is
// thrown.
void AddRoutes(http::Server& server, const fs::path& site) {
  for (std::string_view method : {"GET", "HEAD"}) {
    server.add(method, "/", [](http::RequestContext& ctx) { return Page(ctx, "index"); });
    server.add(method, "/tag/:tag", [](http::RequestContext& ctx) {
      // The lambda declares no return type, so both returns must have the same one. That is why
      // the unexpected value is wrapped in base::Status to match what Text returns.
      if (ctx.param("tag") == "missing") return base::Status(std::unexpected(http::kNotFound));
      return Text(ctx, "tag " + std::string(ctx.param("tag")));
    });
    server.add(method, "/article/:article", [](http::RequestContext& ctx) -> base::Status {
      const std::string_view name = ctx.param("article");
      if (name == "broken") return Page(ctx, "broken");
      if (name == "fail" || name == "broken-handler") return base::fail("article read failed");
      return Page(ctx, "article");
    });
  }
  http::Group admin = server.group("/admin", http::basicAuth({{"admin", "s3cret"}}, "Restricted"));
  admin.get("/", [](http::RequestContext& ctx) { return Text(ctx, "admin"); });
  admin.all("/tag/add", [](http::RequestContext& ctx) -> base::Status {
    sample::TagForm form;
    if (auto parsed = http::parseBody(ctx, form); !parsed) return parsed;
    ctx.redirect("/admin/tag", 302);
    return {};
  });
  admin.all("/tag/edit/:id<int>", [](http::RequestContext& ctx) -> base::Status {
    sample::TagForm form;
    if (auto parsed = http::parseBody(ctx, form); !parsed) return parsed;
    return Text(ctx, std::string(ctx.param("id")) + ":" + form.Tag + ":" + form.URL);
  });
  server.staticFiles("/", site.string());
  server.use("/", http::cors());
  server.use("/", http::recover());
  server.get("/panic", [](http::RequestContext&) -> base::Status { throw std::runtime_error("panic"); });
}

// One running server with its temporary site. The constructor body needs both members, which are
// initialized before it runs.
struct Fixture {
  fs::path site = MakeSite();
  http::Server server{Settings()};
  unsigned short port = 0;

  Fixture() {
    AddRoutes(server, site);
    // Port 0 lets the system pick a free port, and start hands back the one it chose.
    auto started = server.start("127.0.0.1:0");
    if (!started) {
      std::fprintf(stderr, "start: %s\n", started.error().message.c_str());
      std::abort();
    }
    port = *started;
  }
  ~Fixture() {
    // The server stops before its files go, since it may still be serving from that directory.
    server.stop();
    // With an error code, remove_all reports a failure to delete instead of throwing, and an
    // exception leaving a destructor would end the process.
    std::error_code ignored;
    fs::remove_all(site, ignored);
  }
};

// The fuzzer's own timer signals can interrupt connect(); a fresh socket is
// the simplest way to start over.
int Connect(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An interrupted connect is retried at once, other errors after 10 ms, so the pauses add up to
  // about one second before the server is declared dead.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    // Close with a reset: thousands of exchanges must not fill the port
    // range with TIME_WAIT entries.
    const linger noLinger{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    if (error != EINTR) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(error));
      usleep(10000);
    }
  }
  std::fprintf(stderr, "server no longer accepts connections\n");
  std::abort();
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the data: if 60 of 100 bytes go out, the view shrinks to the
    // other 40. MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
    // SIGPIPE would kill the fuzzer.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the server may close early on a bad request
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads until the server closes. False when it neither closed nor answered
// anything before the deadline.
bool ReadToClose(int fd, std::string& answer) {
  // Fixed once on a clock that never jumps, so neither interrupted calls nor a slow trickle of
  // bytes can extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  char buffer[16384];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would take it as "wait forever". Less than a
    // full millisecond rounds down to zero and ends the loop.
    if (left.count() <= 0) return !answer.empty();
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return !answer.empty();
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A reset counts as a close just like an orderly end, so this returns true even when no byte
    // was received.
    if (got <= 0) return true;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string Exchange(unsigned short port, std::string_view bytes, bool& answered) {
  const int fd = Connect(port);
  SendAll(fd, bytes);
  // Ends only the sending half. The server sees the end of the input and need not wait for the
  // rest of a truncated request, while its answer can still be read.
  shutdown(fd, SHUT_WR);
  std::string answer;
  answered = ReadToClose(fd, answer);
  close(fd);
  return answer;
}

// The request asks for the connection to be closed, so ReadToClose need not run into its deadline.
// The file is one that MakeSite writes, and an empty answer fails the prefix test too.
void ExpectAlive(unsigned short port) {
  bool answered = false;
  const std::string answer =
      Exchange(port, "GET /robots.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", answered);
  if (!answer.starts_with("HTTP/1.1 200")) {
    std::fprintf(stderr, "server no longer serves: %zu bytes answered: %.200s\n", answer.size(), answer.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Started by the first input and shared by all later ones, so damage left behind by one request
  // can show up in another.
  static Fixture fixture;
  static std::size_t runs = 0;
  bool answered = false;
  const std::string answer =
      Exchange(fixture.port, std::string_view(reinterpret_cast<const char*>(data), size), answered);
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) {
    std::fprintf(stderr, "answer is not HTTP: %.200s\n", answer.c_str());
    std::abort();
  }
  // The counter advances only when the input was answered, because || skips its right side
  // otherwise. The health check thus follows every unanswered input and every 64th answered one.
  if (!answered || ++runs % 64 == 0) ExpectAlive(fixture.port);
  return 0;
}
