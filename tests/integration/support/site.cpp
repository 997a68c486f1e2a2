/*
 * Lays out a temporary site tree, runs the built server in it as a child process and supplies the
 * port and settings a test gives it. The child starts in cmd/app under the tree, and its two
 * output streams go to files at the tree's root, so the Site must outlive the ServerProcess. One
 * field, pid_, tracks the child: whichever method reaps it sets -1, and the others then treat it
 * as gone.
 */
#include "site.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace testing_support {
namespace fs = std::filesystem;

namespace {
// A file that cannot be opened reads as an empty string, so callers cannot tell missing from
// empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The fallback applies only when the variable is unset; one set to an empty string is returned as
// it is.
const char* envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// Whether process `pid` holds the listening TCP socket of `port`. Answering
// on the port is not enough: another test's server may have taken it while
// this one failed to bind, and every request would then reach a stranger.
bool listensOn(pid_t pid, unsigned short port) {
  // This table lists IPv4 sockets only, so the server has to listen on IPv4 to be found.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<std::string> inodes;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
    // The port stands in hexadecimal after the colon: 5DC0 is 24000. The inode is wrapped the way
    // links under /proc/<pid>/fd spell a socket, so the two can be compared as strings.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  // With the error code, a process that has just vanished gives an empty loop instead of an
  // exception.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = fs::read_symlink(fd.path(), ec);
    if (!ec && std::find(inodes.begin(), inodes.end(), target.string()) != inodes.end()) return true;
  }
  return false;
}
}  // namespace

Site::Site() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char templ[] = "/tmp/velbrook-site-XXXXXX";
  root_ = ::mkdtemp(templ);
  fs::create_directories(root_ / "cmd/app");
  fs::create_directories(root_ / "config");
  fs::create_directories(root_ / "internal");
  const fs::path source = VELBROOK_SOURCE_DIR;
  // These links lead into the checkout: writing through them would change the real files. A test
  // that wants other content calls ownTemplates, ownWeb or ownMigrations first.
  fs::create_directory_symlink(source / "internal/templates", root_ / "internal/templates");
  fs::create_directory_symlink(source / "web", root_ / "web");
  fs::create_directory_symlink(source / "db", root_ / "db");
}

Site::~Site() {
  std::error_code ec;
  // remove_all deletes symbolic links without following them, so the checkout survives. The error
  // code keeps the destructor from throwing.
  fs::remove_all(root_, ec);
}

// The temporary stream closes at the end of the statement, so the file is complete on return;
// earlier content is replaced.
void Site::writeEnv(const std::string& content) { std::ofstream(root_ / "config/.env", std::ios::binary) << content; }
void Site::removeEnv() { fs::remove(root_ / "config/.env"); }

fs::path Site::ownTemplates() {
  // Removes the link, not its target. On a second call this would be a real directory, and remove
  // throws once that holds files.
  fs::remove(root_ / "internal/templates");
  fs::create_directories(root_ / "internal/templates");
  return root_ / "internal/templates";
}

fs::path Site::ownWeb() {
  fs::remove(root_ / "web");
  fs::create_directories(root_ / "web");
  return root_ / "web";
}

fs::path Site::ownMigrations() {
  fs::remove(root_ / "db");
  fs::create_directories(root_ / "db/migrations");
  return root_ / "db/migrations";
}

ServerProcess::ServerProcess(const Site& site, std::vector<std::string> args) {
  outPath_ = site.root() / "stdout.txt";
  errPath_ = site.root() / "stderr.txt";
  const fs::path binary = fs::path(VELBROOK_BINARY_DIR) / "velbrook";
  const fs::path cwd = site.root() / "cmd/app";
  pid_ = ::fork();
  if (pid_ == 0) {
    // O_TRUNC empties what an earlier process in the same site wrote.
    int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // _exit skips the exit handlers and stdio buffers copied from the test process. A failed chdir
    // or execv shows up in waitExit as 127.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
}

ServerProcess::~ServerProcess() { kill(); }

void ServerProcess::kill() {
  // Makes a second call harmless. Waiting after SIGKILL reaps the child, so its port is free again
  // on return.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The check on pid_ is vital: kill with -1 would signal every process the user may reach.
bool ServerProcess::signal(int signalNumber) { return pid_ > 0 && ::kill(pid_, signalNumber) == 0; }

bool ServerProcess::waitForPort(unsigned short port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // WNOHANG returns 0 while the child runs. The exit status read here is dropped, so a later
    // waitExit returns nothing.
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (pid_ > 0 && listensOn(pid_, port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> ServerProcess::waitExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by signal maps to 128 plus its number, as shells do: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::string ServerProcess::out() const { return slurp(outPath_); }
std::string ServerProcess::err() const { return slurp(errPath_); }

// A port below the kernel's ephemeral range (32768 and up), so that no
// outgoing connection (a load generator, the database pool) can take it
// between this check and the server's bind; random, so that test processes
// running at once rarely pick the same one, and checked free.
unsigned short freePort() {
  static std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<unsigned short>(ports(pick)));
    // Binding to all addresses fails if any local address already has the port in use.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return ntohs(addr.sin_port);
  }
  // No port found in 100 attempts; callers get 0.
  return 0;
}

bool haveTestDatabase() { return std::getenv("VELBROOK_TEST_DB_PORT") != nullptr; }

std::string envFor(unsigned short port, const std::string& dbName, const std::string& extra) {
  std::string env = "APP_PORT=" + std::to_string(port) + "\n";
  env += std::string("DB_HOST=") + envOr("VELBROOK_TEST_DB_HOST", "127.0.0.1") + "\n";
  env += std::string("DB_PORT=") + envOr("VELBROOK_TEST_DB_PORT", "") + "\n";
  env += "DB_NAME=" + dbName + "\n";
  env += std::string("DB_USER=") + envOr("VELBROOK_TEST_DB_USER", "") + "\n";
  env += std::string("DB_PASSWORD=") + envOr("VELBROOK_TEST_DB_PASSWORD", "") + "\n";
  // The password holds a colon, so Basic credentials must be split at the first one only.
  env += "STATIC_VERSION=test\nADMIN_USER=admin\nADMIN_PASSWORD=s3cret:pw\nSITE_DOMAIN=blog.test\n";
  // `extra` starts on a fresh line because the block above ends with a line break.
  return env + extra;
}

std::filesystem::path checkoutFile(const std::string& relative) {
  return std::filesystem::path(VELBROOK_SOURCE_DIR) / relative;
}

}  // namespace testing_support
