/*
 * Speaks HTTP/1.1 to a server on the loopback address over one blocking socket. fill() appends
 * whatever arrives to buffer_, and read() cuts one response off its front, leaving any bytes of
 * the next one for the following call. The calls that watch for a close look at buffer_ first,
 * since bytes already received no longer show on the socket. A descriptor of -1 marks a client
 * that failed to connect or was closed.
 */
#include "raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/ascii.hpp"

namespace http::testing {
std::string RawResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::ascii::equalsNoCase(key, name)) return value;
  }
  return {};
}

bool RawResponse::has(std::string_view name) const {
  for (const auto& field : headers) {
    if (base::ascii::equalsNoCase(field.first, name)) return true;
  }
  return false;
}

RawClient::RawClient(unsigned short port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // A recv that has waited five seconds fails, so a silent server ends a test's read instead of
  // hanging it.
  timeval timeout{5, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close();
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawClient::finishSending() { ::shutdown(fd_, SHUT_WR); }

void RawClient::reset() {
  // Lingering for zero seconds makes the close that follows drop unsent data and send a reset, so
  // the option must be set first.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close();
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the test process; after a short write the loop sends the rest.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawClient::fill() {
  char chunk[65536];
  const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<RawResponse> RawClient::read(bool bodyless) {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  const std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);

  RawResponse response;
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 404 Not Found" the first space is at index 8, so parsing starts at 9 and stops
  // after 404.
  response.status = std::atoi(statusLine.c_str() + statusLine.find(' ') + 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
    response.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
  }
  const bool noBody = bodyless || response.status == 204 || response.status == 304 || response.status < 200;
  // Without a Content-Length header the empty text parses as 0 and the body is empty.
  const std::size_t length = noBody ? 0 : std::strtoull(response.header("Content-Length").c_str(), nullptr, 10);
  while (buffer_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  response.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return response;
}

bool RawClient::closedByPeer() {
  if (!buffer_.empty()) return false;
  char byte;
  // Zero means an orderly close; a time-out or a reset gives -1 and counts as not closed.
  return ::recv(fd_, &byte, 1, 0) == 0;
}

bool RawClient::closedByPeerWithin(int milliseconds) {
  if (!buffer_.empty()) return false;
  pollfd watched{fd_, POLLIN, 0};
  if (::poll(&watched, 1, milliseconds) != 1) return false;
  char byte;
  return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
}

bool RawClient::readableWithin(int milliseconds) {
  if (!buffer_.empty()) return true;
  pollfd watched{fd_, POLLIN, 0};
  // poll reports a hang-up or an error even though only POLLIN is asked for, so a close counts as
  // readable too.
  return ::poll(&watched, 1, milliseconds) == 1;
}

std::optional<RawResponse> RoundTrip(unsigned short port, std::string_view request, bool bodyless) {
  RawClient client(port);
  if (!client.connected() || !client.send(request)) return std::nullopt;
  return client.read(bodyless);
}

std::string Request(std::string_view method, std::string_view target, std::string_view extraHeaders) {
  std::string request;
  // Extra header lines must bring their own CRLF, because the blank line that ends the head is
  // appended straight after them.
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  request.append(extraHeaders);
  request.append("\r\n");
  return request;
}

}  // namespace http::testing
