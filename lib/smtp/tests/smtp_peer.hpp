#pragma once
// Test peers for SMTP tests: the mail server of peers/smtp_peer.py run as a
// child process on a free 127.0.0.1 port, and a throwaway certificate
// authority made with the openssl command line. Header-only, for tests.
//
// The peer runs on the system's Python (/usr/bin/python3), which has the
// Debian package python3-aiosmtpd; a Python first on PATH may lack it.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace smtp_test {

inline constexpr const char* kPython = "/usr/bin/python3";
inline const std::string kPeerScript = std::string(VELBROOK_SOURCE_DIR) + "/lib/smtp/tests/peers/smtp_peer.py";
// The login the peer accepts unless told otherwise.
inline constexpr const char* kPeerUser = "robot@peer.test";
inline constexpr const char* kPeerPassword = "s3cret pass";

inline std::filesystem::path MakeTempDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A running peer; killed and its spool removed on destruction.
class SmtpPeer {
 public:
  explicit SmtpPeer(const std::vector<std::string>& options = {}) : spool_(MakeTempDir("smtp-spool")) {
    std::vector<std::string> args = {kPython, kPeerScript, "--spool", spool_.string()};
    args.insert(args.end(), options.begin(), options.end());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kPython, argv.data());
      _exit(127);
    }
    close(out[1]);
    port_ = ReadPort(out[0]);
    close(out[0]);
  }
  ~SmtpPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(spool_, ignored);
  }
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  bool started() const { return port_ > 0; }
  std::string port() const { return std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + port(); }

  // Message n (from 1) as the server took it, the client's bytes on the wire,
  // and the envelope as key -> values.
  std::string Message(int n) const { return ReadWholeFile(spool_ / (std::to_string(n) + ".eml")); }
  std::string Wire(int n) const { return ReadWholeFile(spool_ / (std::to_string(n) + ".wire")); }
  std::map<std::string, std::vector<std::string>> Envelope(int n) const {
    std::map<std::string, std::vector<std::string>> fields;
    std::istringstream in(ReadWholeFile(spool_ / (std::to_string(n) + ".envelope")));
    for (std::string line; std::getline(in, line);) {
      const auto colon = line.find(": ");
      if (colon != std::string::npos) fields[line.substr(0, colon)].push_back(line.substr(colon + 2));
    }
    return fields;
  }
  // All the client sent on connection k (from 1), once the peer has seen it
  // closed; waits up to 5 s for that, then gives what there is.
  std::string SessionWire(int k) const {
    const auto path = spool_ / ("session-" + std::to_string(k) + ".wire");
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) usleep(10000);
    return ReadWholeFile(path);
  }
  int MessageCount() const {
    int n = 0;
    while (std::filesystem::exists(spool_ / (std::to_string(n + 1) + ".eml"))) ++n;
    return n;
  }
  // The count once it reaches `count` (mail is sent after the page, off the
  // request path), or what it is after 5 s.
  int MessageCountReaching(int count) const {
    for (int i = 0; i < 500 && MessageCount() < count; ++i) usleep(10000);
    return MessageCount();
  }

 private:
  // The peer prints its port once it listens; give a slow start 20 s.
  static int ReadPort(int fd) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1) {
      char buf[64];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return std::atoi(text.c_str());
  }

  std::filesystem::path spool_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A certificate authority and a server certificate it signed, in a temporary
// directory removed on destruction.
class TestCertificates {
 public:
  // `subjectAltName` e.g. "IP:127.0.0.1,DNS:localhost".
  explicit TestCertificates(const std::string& subjectAltName) : dir_(MakeTempDir("smtp-certs")) {
    std::ofstream(dir_ / "san.cnf") << "subjectAltName=" << subjectAltName << "\n";
    const std::string d = dir_.string();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ok_ = Run("openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
              "/ca.pem -days 2 -subj /CN=test-ca -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign") &&
          Run("openssl req" + key + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=peer.test") &&
          Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
              "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/san.cnf");
  }
  ~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool ok() const { return ok_; }
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  // Peer options that make it offer STARTTLS with this certificate.
  std::vector<std::string> peerOptions() const {
    return {"--tls-cert", (dir_ / "server.pem").string(), "--tls-key", (dir_ / "server.key").string()};
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::filesystem::path dir_;
  bool ok_ = false;
};

// Makes one CA file OpenSSL's default trust file (SSL_CERT_FILE) while in scope.
class TrustedCa {
 public:
  explicit TrustedCa(const std::string& caFile) { setenv("SSL_CERT_FILE", caFile.c_str(), 1); }
  ~TrustedCa() { unsetenv("SSL_CERT_FILE"); }
};

}  // namespace smtp_test
