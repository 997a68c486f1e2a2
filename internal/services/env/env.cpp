#include "services/env/env.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/env/settings.hpp"
#include "base/unicode.hpp"

namespace env {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Closes the file on every way out of Load.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void applyLine(settings& record, std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  record.set(line.substr(0, eq), line.substr(eq + 1));
}

}  // namespace

base::Result<std::unique_ptr<interfaces::IEnv>> Load(std::string_view path) {
  const std::string name(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) return base::fail("open " + name + ": " + std::strerror(errno));

  auto record = std::make_unique<settings>();
  std::string line;
  bool firstLine = true;
  bool tooLong = false;
  auto finishLine = [&] {
    std::string_view view = line;
    if (firstLine && view.starts_with(kByteOrderMark)) view.remove_prefix(kByteOrderMark.size());
    firstLine = false;
    applyLine(*record, view);
    line.clear();
  };

  char buffer[16384];
  std::size_t got;
  while (!tooLong && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        finishLine();
        continue;
      }
      if (line.size() == kMaxLineBytes) {
        tooLong = true;
        break;
      }
      line.push_back(buffer[i]);
    }
  }
  if (tooLong) return base::fail("read " + name + ": line longer than 65535 bytes");
  if (std::ferror(file.get())) return base::fail("read " + name + ": " + std::strerror(errno));
  if (!line.empty()) finishLine();
  return record;
}

base::Result<std::unique_ptr<interfaces::IEnv>> Init() { return Load(kDefaultPath); }

}  // namespace env
