#pragma once
// A minimal HTTP/1.1 client over a blocking socket, for talking to the
// server under test byte by byte (malformed requests, pipelining, hang-ups).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (without case), "" when absent.
  std::string header(std::string_view name) const;
  bool has(std::string_view name) const;
};

class RawClient {
 public:
  // `from`: the local address to connect from ("127.0.0.2", another
  // loopback address than the server's); null for the system's choice.
  explicit RawClient(unsigned short port, const char* from = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // One response; `bodyless` for answers to HEAD. nullopt when the peer
  // closed or nothing came within the receive time-out.
  std::optional<RawResponse> read(bool bodyless = false);
  // True when the server closes the connection (within the time-out).
  bool closedByPeer();
  // True when the server closes the connection within `milliseconds`;
  // false when it is still open then (or sent something).
  bool closedByPeerWithin(int milliseconds);
  // True when bytes or a close arrive within `milliseconds`; consumes nothing.
  bool readableWithin(int milliseconds);
  // Hang up for sending only; answers can still be read.
  void finishSending();
  // Hang up with a reset instead of an orderly close.
  void reset();
  void close();

 private:
  bool fill();
  int fd_ = -1;
  std::string buffer_;
};

// Connect, send one request, read one response.
std::optional<RawResponse> RoundTrip(unsigned short port, std::string_view request, bool bodyless = false);
// "GET <target> HTTP/1.1" with a Host header and the extra header lines given.
std::string Request(std::string_view method, std::string_view target, std::string_view extraHeaders = "");

}  // namespace http::testing
