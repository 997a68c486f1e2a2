/*
 * Goes once over the media rows still marked 0, passing the bytes of each to the caller's function
 * and writing back either the result or a mark that it could not be processed. The names are read
 * first and the bytes fetched per name, so a large table costs memory for its names and one file.
 */
#include "repositories/media_stripping.hpp"

#include <vector>

#include "base/context.hpp"
#include "base/log.hpp"
#include "mysql/error.hpp"
#include "mysql/pool.hpp"
#include "repositories/text_column.hpp"

namespace repositories {
namespace {

constexpr const char* kUnstripped = "SELECT name FROM media WHERE stripped = 0";
constexpr const char* kBytes = "SELECT bytes FROM media WHERE name = ? AND stripped = 0";
constexpr const char* kStripped = "UPDATE media SET bytes = ?, stripped = 1 WHERE name = ? AND stripped = 0";
// Leaves the bytes alone; with mark 2 the row no longer matches kUnstripped, so later runs do not
// try it again.
constexpr const char* kUnwalkable = "UPDATE media SET stripped = 2 WHERE name = ? AND stripped = 0";

}  // namespace

base::Result<StripCount> StripStoredMedia(mysql::Pool& db, const MediaStrip& strip) {
  const base::Context ctx;
  auto names = ReadTextColumn(db.query(ctx, kUnstripped));
  if (!names) return base::fail(names.error());
  StripCount count;
  for (const std::string& name : *names) {
    std::string bytes;
    if (auto read = db.queryRow(ctx, kBytes, {name}).scan(bytes); !read) {
      if (read.error() == mysql::kNoRows) continue;  // done by another process meanwhile
      return base::fail(read.error());
    }
    auto stripped = strip(bytes);
    if (!stripped) {
      base::logLine("media: " + name + " kept with its metadata: its blocks cannot be walked; upload it again");
      if (auto marked = db.exec(ctx, kUnwalkable, {name}); !marked) return base::fail(marked.error());
      ++count.KeptAsTheyWere;
      continue;
    }
    // Bytes and mark change in one statement, so a run cut short leaves no row stripped but
    // unmarked.
    if (auto written = db.exec(ctx, kStripped, {*stripped, name}); !written) return base::fail(written.error());
    ++count.Stripped;
  }
  if (count.Stripped + count.KeptAsTheyWere > 0) {
    base::logLine("media: " + std::to_string(count.Stripped) + " stored files stripped of their metadata, " +
                  std::to_string(count.KeptAsTheyWere) + " kept as they were");
  }
  return count;
}

}  // namespace repositories
