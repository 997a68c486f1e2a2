#pragma once
// An HTTP/1.1 server: a route table walked in registration order, a static
// file service, ready-made steps and one error
// handler. Routes are registered on the main thread before listen(); the
// table is read-only afterwards.
//
// Handlers (and the error handler) run on the server's own threads, several
// at once, each request on one thread from start to end. A handler may block
// (a database call, a mail dialogue): before user code runs the server makes
// sure enough other threads are left to serve every other connection, so a
// slow handler holds up only its own request. Each blocked handler holds one
// thread; the server starts at most a couple of thousand.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "http/request_context.hpp"

namespace http {

// A request function: nothing once it has answered, or an error for the error handler.
using Handler = std::function<base::Status(RequestContext&)>;
// Called for every failed request; its own failure is answered with 500
// "Internal Server Error" as plain text.
using ErrorHandler = std::function<base::Status(RequestContext&, const base::Error&)>;

// Whether `text` may stand in ServerSettings::trustedProxies: an IP address,
// or a range of them as address/prefix length.
bool isTrustedProxyEntry(std::string_view text);

struct ServerSettings {
  ErrorHandler errorHandler;  // may be empty: a plain-text answer with the error's status
  std::size_t bodyLimit = 4 * 1024 * 1024;
  std::size_t headerLimit = 4096;  // bytes of the request line and header together
  // Connections served at once. The server keeps the number further below
  // its descriptor limit (see ConnectionCap), so that files and the database
  // can still be opened when every connection is taken. At the cap the
  // connections whose clients have sent least per second are closed to make
  // room for new clients, whatever they wait for (a request, the rest of a
  // header, a body); only those being answered are spared. When none can be
  // closed, a new client is answered 503 and closed.
  std::size_t maxConnections = 256 * 1024;
  // The connections of one client address hold at most this share of the
  // cap, in percent (and never fewer than eight); past it that address's own
  // slowest senders make room for its newcomer. 0: no share.
  std::size_t addressShare = 10;
  // Peers that are proxies of this site (IP addresses or ranges such as
  // "10.0.0.0/8"; isTrustedProxyEntry says which texts are). For a request
  // through one of them the client address is the last hop of
  // X-Forwarded-For that is not one of them; that address is what
  // RequestContext::clientAddress() says and what the share counts.
  std::vector<std::string> trustedProxies;
  // Memory for compressed copies of kept bodies (cached pages, static files),
  // each made once per coding; past it answers are compressed per request.
  std::size_t keptCodingLimit = 32 * 1024 * 1024;
  // Event loops, each run by one thread while no handler blocks (more start
  // for a loop whose handlers block); 0: one per core the process may run on
  // (its affinity mask).
  std::size_t loopThreads = 0;
  // Headers every answer carries unless the request chain set them itself
  // (framing and content rules, say). "X-Content-Type-Options: nosniff" is
  // always sent: a browser must never take an answer for another type.
  std::vector<std::pair<std::string, std::string>> defaultHeaders;

  // Client time limits; zero means none.
  // A new or kept-alive connection on which no request begins is closed.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(75)};
  // The request line and header must be complete this long after their
  // first byte; otherwise the error handler receives 408 "Request Timeout".
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};
  // The body must be complete this long after the header, plus one second
  // for every bodyMinRate bytes received (0: no such extension); otherwise 408.
  std::chrono::milliseconds bodyTimeout{std::chrono::seconds(20)};
  std::size_t bodyMinRate = 500;
  // However steadily it comes, the body must be complete this long after the
  // header; otherwise 408.
  std::chrono::milliseconds bodyMaxTime{std::chrono::seconds(120)};
  // How long a stop waits for answers in flight before it cuts their
  // connections.
  std::chrono::milliseconds stopTimeout{std::chrono::seconds(10)};
};

// Further settings of a static-file service.
struct StaticOptions {
  // Routing-path prefixes that a step registered with use() guards (an access
  // check, say). Files are looked up by the decoded, normalised path, while
  // such a step sees the raw path: "/%61dmin/x", "//admin/x" and
  // "/a/../admin/x" all name the file admin/x without beginning with
  // "/admin". So a file whose normalised path (with the service's prefix in
  // front) begins with a guarded prefix is served only when the raw routing
  // path begins with that prefix too; otherwise it counts as missing and the
  // request is passed on. Both comparisons ignore ASCII letter case and
  // segment ends, as use() does; trailing "/" of a prefix is ignored.
  std::vector<std::string> guardedPrefixes;
  // A request naming a file with this query parameter ("/site.css?v=3")
  // asks for one fixed version: it is answered with
  // "Cache-Control: public, max-age=31536000, immutable".
  std::string versionParameter = "v";
  // Every other file answer: "Cache-Control: public, max-age=<maxAge>".
  std::chrono::seconds maxAge{300};
};

class Group;

class Server {
 public:
  // Creates the server; it sends the bytes its handlers hand it and renders
  // nothing itself.
  explicit Server(ServerSettings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes for one method ("GET", "HEAD", ...), in registration order.
  void add(std::string_view method, std::string_view pattern, Handler handler);
  void get(std::string_view pattern, Handler h) { add("GET", pattern, std::move(h)); }
  void head(std::string_view pattern, Handler h) { add("HEAD", pattern, std::move(h)); }
  void post(std::string_view pattern, Handler h) { add("POST", pattern, std::move(h)); }
  // The same handler for all nine methods.
  void all(std::string_view pattern, Handler handler);

  // A step for every method on every path beginning with `prefix` (folded,
  // no regard for segment ends); "" or "/" for every path. Steps do not count
  // as routes for the 405 answer.
  void use(std::string_view prefix, Handler step);

  // A route group: `entry` is registered with use(prefix, entry), and routes
  // added to the group get `prefix` in front of their pattern.
  Group group(std::string_view prefix, Handler entry);

  // Files from `directory` (made absolute now) for GET and HEAD below `prefix`.
  // Starts the open-file sweep.
  void staticFiles(std::string_view prefix, std::string_view directory);
  void staticFiles(std::string_view prefix, std::string_view directory, StaticOptions options);

  // Listen on "host:port" or ":port" (IPv4) and serve until SIGTERM or
  // SIGINT (or requestStop()), then stop as requestStop() says and return
  // success. A second signal ends the process at once. Fails only when the
  // address cannot be listened on.
  base::Status listen(std::string_view address);

  // Listen on the address and return at once with the bound port; serve on
  // background threads. For tests and benchmarks.
  base::Result<unsigned short> start(std::string_view address);
  // A clean stop; returns at once, from any thread. No new connection is
  // accepted, connections waiting for a request are closed, answers in
  // flight are finished and their connections then closed. Connections still
  // open after stopTimeout are cut; handlers still running then are waited
  // for (they cannot be interrupted), after which the loop ends.
  void requestStop();
  // Blocks until a stop requested by requestStop() is over.
  void waitUntilStopped();
  // Stops at once: the loop ends as soon as running handlers return.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Group;
};

class Group {
 public:
  void add(std::string_view method, std::string_view pattern, Handler handler);
  void get(std::string_view pattern, Handler h) { add("GET", pattern, std::move(h)); }
  void head(std::string_view pattern, Handler h) { add("HEAD", pattern, std::move(h)); }
  void all(std::string_view pattern, Handler handler);

 private:
  friend class Server;
  Group(Server& server, std::string prefix) : server_(server), prefix_(std::move(prefix)) {}
  Server& server_;
  std::string prefix_;
};

// Ready-made steps.
Handler cors();     // default cross-origin settings
Handler recover();  // turns a fault raised behind it into an error value

}  // namespace http
