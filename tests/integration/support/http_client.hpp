#pragma once
// A deliberately small blocking HTTP/1.1 client for end-to-end tests: it
// speaks raw bytes so tests can also send what a browser never would.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(std::string_view name) const;  // "" when absent
  bool has(std::string_view name) const;
};

class HttpConnection {
 public:
  // `from`: the local address to connect from, such as "127.0.0.2" (another
  // client address than 127.0.0.1 on the same host); null for the usual one.
  explicit HttpConnection(unsigned short port, const char* from = nullptr);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  void sendRaw(std::string_view bytes);
  // Reads one response; `head` means no body follows whatever Content-Length says.
  std::optional<Response> read(bool head = false);
  // True when the server closed the connection (reads EOF within the timeout).
  bool closedByPeer(int timeoutMs = 2000);

 private:
  bool fill();
  int fd_ = -1;
  std::string buffer_;
};

// One request on a fresh connection.
struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::map<std::string, std::string> headers;
  std::string body;
};
std::optional<Response> fetch(unsigned short port, const Request& request);
std::optional<Response> get(unsigned short port, std::string target);
// `text` percent-encoded for a form or a query: every byte but the unreserved
// letters, digits and "-_.~" as %XX.
std::string percentEncode(std::string_view text);

std::string basicAuth(std::string_view user, std::string_view password);

// The bytes a gzip stream stands for; "" when it is not a whole gzip stream.
std::string gunzip(std::string_view data);

}  // namespace testing_support
