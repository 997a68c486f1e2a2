#include "services/env/env.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unicode.hpp"
#include "services/env/settings.hpp"

namespace env {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Closes the file on every way out of Load.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void applyLine(Settings& record, std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  record.set(line.substr(0, eq), line.substr(eq + 1));
}

}  // namespace

base::Result<std::unique_ptr<interfaces::IEnv>> Parse(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto record = std::make_unique<Settings>();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (end > kMaxLineBytes) return base::fail("line longer than 65535 bytes");
    applyLine(*record, text.substr(0, end));
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  record->settle();
  return record;
}

base::Result<std::unique_ptr<interfaces::IEnv>> Load(std::string_view path) {
  const std::string name(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) return base::fail("open " + name + ": " + std::strerror(errno));

  std::string text;
  char buffer[16384];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) return base::fail("read " + name + ": " + std::strerror(errno));
  auto record = Parse(text);
  if (!record) return base::fail("read " + name + ": " + record.error().message);
  return record;
}

base::Result<std::unique_ptr<interfaces::IEnv>> Init() { return Load(kDefaultPath); }

}  // namespace env
