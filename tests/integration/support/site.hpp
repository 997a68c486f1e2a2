#pragma once
// A throwaway site tree laid out as the server expects it
// (cmd/app, config/.env, internal/templates, web, db), and the built server
// binary started inside it as a child process.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class Site {
 public:
  // Templates and static files link to the checkout's unless replaced.
  Site();
  ~Site();
  const std::filesystem::path& root() const { return root_; }
  void writeEnv(const std::string& content);
  void removeEnv();
  // Replace the template directory with an empty one of the test's own.
  std::filesystem::path ownTemplates();
  std::filesystem::path ownWeb();
  // Replace db/ with an empty db/migrations of the test's own.
  std::filesystem::path ownMigrations();

 private:
  std::filesystem::path root_;
};

class ServerProcess {
 public:
  // The server started in `site` with `args` (none: it serves).
  explicit ServerProcess(const Site& site, std::vector<std::string> args = {});
  ~ServerProcess();  // kills the child if it still runs

  // Waits until `port` accepts connections; false if the child exited first.
  bool waitForPort(unsigned short port, int timeoutMs = 15000);
  // Waits for the child to exit; its exit status, or nothing on timeout.
  std::optional<int> waitExit(int timeoutMs = 15000);
  void kill();
  // Sends `signalNumber` to the child; false when it is gone.
  bool signal(int signalNumber);
  std::string out() const;            // what it wrote to standard output
  std::string err() const;            // what it wrote to standard error
  pid_t pid() const { return pid_; }  // -1 once it is gone

 private:
  pid_t pid_ = -1;
  std::filesystem::path outPath_, errPath_;
};

// A free port for a test server, below the kernel's ephemeral range, so that
// no outgoing connection takes it before the server binds it.
unsigned short freePort();

// A file of the checkout, e.g. "tests/integration/support/check_documents.py".
std::filesystem::path checkoutFile(const std::string& relative);

// Settings pointing at the test server (VELBROOK_TEST_DB_*) and database
// `dbName`, the given port and the admin login admin / s3cret:pw; mail off
// unless `extra` sets it. Lines in `extra` come last, so they win.
std::string envFor(unsigned short port, const std::string& dbName, const std::string& extra = "");
bool haveTestDatabase();

}  // namespace testing_support
