#include "base/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace base {

std::string logPrefix(long long unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void logLine(std::string_view message) {
  static std::mutex mutex;
  std::string line = logPrefix(std::time(nullptr));
  // One entry is one line, whatever the message holds (a multi-line server
  // reply, say), so that the log stays readable line by line.
  for (char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace base
