#pragma once
// Reading the settings file into Settings, once at start-up.
//
// File format: one KEY=value per line. White space (as Unicode defines it) is
// removed from both ends of a line; empty lines and lines starting with "#"
// are skipped, and so are lines without "="; the key is everything before the
// first "=" and the value everything after it, neither trimmed again. The
// last line naming a key wins. A UTF-8 byte-order mark at the very start of
// the file is skipped. Each value is read as its key declares
// (declarations.hpp); the process environment is not read.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "services/env/settings.hpp"

namespace env {

// The file start-up reads, relative to the working directory (cmd/app).
inline constexpr std::string_view kDefaultPath = "../../config/.env";
// Longest line accepted, in bytes before its line feed.
inline constexpr std::size_t kMaxLineBytes = 65535;

struct Loaded {
  Settings settings;
  // One line per key the file names that no declaration knows, in the order
  // of the file: "SITE_TITEL: unknown setting (SITE_TITLE?)".
  std::vector<std::string> warnings;
};

// The settings held by `text`, the whole content of a file. Fails for a line
// longer than kMaxLineBytes or the first value (in the order of the
// declarations) its key does not take, with one line naming the key.
base::Result<Loaded> Parse(std::string_view text);

// The same for the file at `path`; fails as well when it cannot be opened or
// read. The error names the file.
base::Result<Loaded> Load(std::string_view path);

// Reads kDefaultPath and logs each warning on a line of its own.
base::Result<Settings> Init();

}  // namespace env
