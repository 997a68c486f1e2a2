/*
 * Turns the settings file into a Settings and a list of warnings. Load reads the bytes and hands
 * them to Parse, which first collects the lines by key, then applies them in the order of the
 * declarations, derives the site URL and last looks for unknown keys. The first failure ends the
 * run without any settings. Init does this for the default path and logs the warnings only after
 * success.
 */
#include "services/env/env.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "services/env/declarations.hpp"

namespace env {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Closes the file on every way out of Load.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The last value of each key, and the keys in the order they first appear.
struct Lines {
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> order;
};

void readLine(Lines& lines, std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string key(line.substr(0, eq));
  // A repeated key replaces the value but keeps its first place in order: A=1, B=2, A=3 leaves A=3
  // and the order A, B. The key is copied here because it is moved just below.
  const auto [at, added] = lines.values.insert_or_assign(key, std::string(line.substr(eq + 1)));
  if (added) lines.order.push_back(std::move(key));
}

std::string unknownKey(std::string_view key) {
  std::string line = std::string(key) + ": unknown setting";
  if (const std::string_view meant = LikelyMeant(key); !meant.empty()) line.append(" (").append(meant).append("?)");
  return line;
}

// Links are built as base + "/path": a base written with a trailing "/"
// would double it.
void settleSiteURL(Settings& s) {
  if (s.SiteURL.empty()) {
    s.SiteURL = "http://" + (s.SiteDomain.empty() ? std::string("localhost") : s.SiteDomain);
    if (s.AppPort && *s.AppPort != 80) s.SiteURL += ":" + std::to_string(*s.AppPort);
  }
  while (s.SiteURL.ends_with('/')) s.SiteURL.pop_back();
}

}  // namespace

base::Result<Loaded> Parse(std::string_view text) {
  // Left in place, the mark would become part of the first key.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Lines lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (end > kMaxLineBytes) return base::fail("line longer than 65535 bytes");
    readLine(lines, text.substr(0, end));
    // The last line may lack a line feed, and stepping one past it would leave the text.
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  Loaded loaded;
  for (const Declaration& d : Declarations()) {
    const auto found = lines.values.find(d.key);
    // Since the last line wins, a later "KEY=" also undoes an earlier value and brings back the
    // default.
    if (found == lines.values.end() || found->second.empty()) continue;
    if (auto stored = Apply(d, found->second, loaded.settings); !stored) return base::fail(stored.error());
  }
  // Needs SiteDomain and AppPort, so it waits until every value is applied.
  settleSiteURL(loaded.settings);
  for (const std::string& key : lines.order) {
    if (Find(key) == nullptr) loaded.warnings.push_back(unknownKey(key));
  }
  return loaded;
}

base::Result<Loaded> Load(std::string_view path) {
  const std::string name(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) return base::fail("open " + name + ": " + std::strerror(errno));

  std::string text;
  char buffer[16384];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread returns 0 at the end and on an error alike; without this check a file read in part would
  // be parsed as if complete.
  if (std::ferror(file.get())) return base::fail("read " + name + ": " + std::strerror(errno));
  auto loaded = Parse(text);
  if (!loaded) return base::fail("read " + name + ": " + loaded.error().message);
  return loaded;
}

base::Result<Settings> Init() {
  auto loaded = Load(kDefaultPath);
  if (!loaded) return base::fail(loaded.error());
  for (const std::string& warning : loaded->warnings) base::logLine(warning);
  return std::move(loaded->settings);
}

}  // namespace env
