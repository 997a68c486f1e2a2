#pragma once
// A TCP listener on 127.0.0.1 that never accepts: the kernel completes each
// connection into the backlog, and nothing is ever said on it, which is what
// a client sees of a paused (SIGSTOP) database server. Closing the listener
// resets the connections waiting in its backlog.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace mysql_test {

class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = std::to_string(ntohs(addr.sin_port));
    }
  }
  ~SilentPeer() { close(); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  // Empty when the listener could not be made.
  const std::string& port() const { return port_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string port_;
};

}  // namespace mysql_test
