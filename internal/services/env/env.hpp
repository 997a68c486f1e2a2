#pragma once
// The settings of the process, read once at start-up from the environment
// file and read-only afterwards (safe to share between threads without locks).
//
// File format: one KEY=value per line. White space (as Unicode defines it) is
// removed from both ends of a line; empty lines and lines starting with "#"
// are skipped; the key is everything before the first "=" and the value
// everything after it, neither trimmed again. Unknown keys are ignored; the
// last line naming a key wins. GA_ENABLED is on only for the exact value
// "true". A UTF-8 byte-order mark at the very start of the file is skipped.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "interfaces/ienv.hpp"

namespace env {

// The file start-up reads, relative to the working directory (cmd/app).
inline constexpr std::string_view kDefaultPath = "../../config/.env";
// Longest line accepted, in bytes before its line feed.
inline constexpr std::size_t kMaxLineBytes = 65535;

// Reads kDefaultPath. Fails when the file cannot be opened or read, or holds
// a line longer than kMaxLineBytes; no record is returned then.
base::Result<std::unique_ptr<interfaces::IEnv>> Init();

// The same for any path.
base::Result<std::unique_ptr<interfaces::IEnv>> Load(std::string_view path);

// The settings held by `text`, the whole content of a file. Fails only for a
// line longer than kMaxLineBytes.
base::Result<std::unique_ptr<interfaces::IEnv>> Parse(std::string_view text);

}  // namespace env
