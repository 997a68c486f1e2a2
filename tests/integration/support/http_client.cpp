/*
 * Speaks plain HTTP/1.1 to a server on the loopback address and offers the encodings the tests
 * need. fetch opens a connection, sends one request and parses one response, while HttpConnection
 * can be used directly to send raw bytes or several requests. Received bytes collect in buffer_,
 * from which read takes exactly one framed response and leaves the rest for the next call.
 * Failures show as an empty optional, or as "" from gunzip, never as an exception from a socket
 * call.
 */
#include "http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/ascii.hpp"

namespace testing_support {
namespace {

// The limit holds for each wait in fill, not for a whole response, so a slow trickle can take
// longer.
constexpr int kReadTimeoutMs = 20000;

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// read stores names in lower case, so lowering the name here makes the lookup ignore case.
std::string Response::header(std::string_view name) const {
  auto it = headers.find(base::ascii::lower(name));
  return it == headers.end() ? "" : it->second;
}
bool Response::has(std::string_view name) const { return headers.count(base::ascii::lower(name)) > 0; }

// A non-null `from` fixes the local address the server sees; its port stays 0, so the system picks
// one. On failure fd_ becomes -1, which sendRaw, read and closedByPeer check.
HttpConnection::HttpConnection(unsigned short port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void HttpConnection::sendRaw(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would kill the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Timeout, close by the peer and socket error all return false; callers cannot tell them apart.
bool HttpConnection::fill() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<Response> HttpConnection::read(bool head) {
  if (fd_ < 0) return std::nullopt;
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  Response r;
  std::string_view head_block(buffer_.data(), end);
  auto lineEnd = head_block.find("\r\n");
  std::string_view statusLine = head_block.substr(0, lineEnd);
  // "HTTP/1.1 200" is 12 characters: nine up to and including the space, then the three digits
  // read below.
  if (statusLine.size() < 12) return std::nullopt;
  r.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head_block.substr(lineEnd + 2);
  while (!rest.empty()) {
    auto e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      r.headers.emplace(base::ascii::lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    // The last header line has no line break, because the block was cut before the blank line.
    if (e == std::string_view::npos) break;
    rest.remove_prefix(e + 2);
  }
  buffer_.erase(0, end + 4);
  // These responses carry no body even if they announce a length, so waiting for one would only
  // run into the timeout.
  if (head || r.status == 204 || r.status == 304) return r;

  const std::string length = r.header("content-length");
  if (!length.empty()) {
    const std::size_t want = std::stoul(length);
    while (buffer_.size() < want) {
      if (!fill()) return std::nullopt;
    }
    r.body = buffer_.substr(0, want);
    buffer_.erase(0, want);
    return r;
  }
  if (base::ascii::lower(r.header("transfer-encoding")) == "chunked") {
    for (;;) {
      std::size_t e;
      while ((e = buffer_.find("\r\n")) == std::string::npos) {
        if (!fill()) return std::nullopt;
      }
      // The size is hexadecimal, and stoul stops at a chunk extension. For "1a" the size is 26 and
      // e is 2, so the chunk takes 2 + 2 + 26 + 2 = 32 bytes with both line breaks.
      const std::size_t size = std::stoul(buffer_.substr(0, e), nullptr, 16);
      while (buffer_.size() < e + 2 + size + 2) {
        if (!fill()) return std::nullopt;
      }
      r.body.append(buffer_, e + 2, size);
      buffer_.erase(0, e + 2 + size + 2);
      // The zero chunk ends the body and has been erased already, so the buffer starts at the next
      // response.
      if (size == 0) return r;
    }
  }
  // With neither framing the body runs until the peer closes; a timeout ends it the same way.
  while (fill()) {
  }
  r.body = std::move(buffer_);
  buffer_.clear();
  return r;
}

bool HttpConnection::closedByPeer(int timeoutMs) {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  // Peeking leaves a waiting byte for read. Zero means an orderly close and a negative value an
  // error; both count as closed, while unread data does not.
  return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

std::optional<Response> fetch(unsigned short port, const Request& request) {
  HttpConnection conn(port);
  if (!conn.connected()) return std::nullopt;
  std::string raw =
      request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : request.headers) raw += k + ": " + v + "\r\n";
  // A POST without a body still states a length of 0.
  if (!request.body.empty() || request.method == "POST")
    raw += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  raw += "\r\n" + request.body;
  conn.sendRaw(raw);
  // read must know about HEAD, as the response itself does not show it.
  return conn.read(request.method == "HEAD");
}

std::optional<Response> get(unsigned short port, std::string target) {
  Request r;
  r.target = std::move(target);
  return fetch(port, r);
}

// Base64 of "user:password". Three bytes become four characters of six bits each: "a:b" is
// 0x613A62, which splits into 24, 19, 41 and 34 and gives "YTpi".
std::string basicAuth(std::string_view user, std::string_view password) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = std::string(user) + ":" + std::string(password);
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  // One byte is left: its 8 bits fill two characters, padded with zero bits and "==". Two leftover
  // bytes fill three characters and take one "=".
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return "Basic " + out;
}

// Escapes every byte outside the unreserved set, so "н" becomes "%D0%BD". A slash is escaped too:
// pass one path segment, not a whole path.
std::string percentEncode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (base::ascii::isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      // char may be signed, and a negative value would index outside the table.
      const auto byte = static_cast<unsigned char>(c);
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

std::string gunzip(std::string_view data) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib accept the gzip format only.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char chunk[1 << 16];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    // Cut-off input ends in Z_BUF_ERROR once no progress is possible, so the loop stops and the
    // result is "" and not a partial text.
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : "";
}

}  // namespace testing_support
