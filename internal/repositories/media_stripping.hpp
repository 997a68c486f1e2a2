#pragma once
// The one-time strip of files uploaded before originals were stored without
// their metadata (db/migrations/0050-media-stripped.sql): each row of
// `media` still marked 0 is passed through `strip` and written back under
// its own name (addresses never change), marked 1; a row `strip` cannot
// walk is kept as it is, marked 2, and named in the log.
//
// Run after the migrations, by the server at start and by `velbrook
// migrate`; once every row is marked it costs one query. Rows are read and
// written one at a time, so memory stays at one file. Two processes running
// it at once write each row once (the update checks the mark). Blocks for as
// long as the statements take.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mysql {
class Pool;
}

namespace repositories {

// The bytes without their metadata, or nothing when they cannot be walked
// (image::strippedOriginal).
using MediaStrip = std::function<std::optional<std::string>(std::string_view)>;

struct StripCount {
  std::size_t Stripped = 0;
  std::size_t KeptAsTheyWere = 0;
};

// Fails with the first database error; the rows done by then stay done.
base::Result<StripCount> StripStoredMedia(mysql::Pool& db, const MediaStrip& strip);

}  // namespace repositories
