/*
 * Serves stored files by name, with headers that let browsers keep them for a year. A name is
 * first checked for its form, then looked up in a memory store, and only then in the database,
 * whose row goes into that store for later requests. The store is made once with the handler and
 * shared by its calls.
 */
#include "services/handler/media.hpp"

#include <ctime>
#include <memory>
#include <string>

#include "http/http_date.hpp"
#include "http/http_error.hpp"
#include "services/handler/not_found.hpp"
#include "services/media/hot_media.hpp"

namespace handler {
namespace {

constexpr std::string_view kCacheControl = "public, max-age=31536000, immutable";
constexpr std::size_t kHashDigits = 32;

// Only names that uploads get reach the database: 32 lower-case hex digits,
// for a smaller copy of a picture a "-" and its width, then a dot and a short
// extension of lower-case letters ("<hex>.jpg", "<hex>-960.webp").
bool couldBeStored(std::string_view name) {
  // Also keeps the reads of name[i] below within bounds.
  if (name.size() <= kHashDigits) return false;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::string_view rest = name.substr(kHashDigits);
  if (rest.starts_with('-')) {
    // Counts the "-" as well: "-960.webp" ends at 4, leaving ".webp". A count of 1 means no digit
    // followed, and above 6 means a width of more than five digits.
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1 || digits > 6) return false;
    rest.remove_prefix(digits);
  }
  // The size includes the dot, so two to four letters pass: ".webp" has 5.
  if (rest.size() < 3 || rest.size() > 5 || rest[0] != '.') return false;
  for (char c : rest.substr(1)) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

base::Result<std::shared_ptr<const media::HotFile>> load(const app::Site& site, media::HotMedia& hot,
                                                         const base::Context& ctx, std::string_view name) {
  if (auto kept = hot.Get(name)) return kept;
  auto stored = FoundOrNotFound(site.Media.GetByName(ctx, name));
  if (!stored) return base::fail(stored.error());
  auto file = std::make_shared<media::HotFile>();
  file->name = std::move(stored->Name);
  file->modified = stored->Time;
  // Formatted once here, so a hit sends ready text.
  file->lastModified = http::formatHttpDate(stored->Time);
  file->body = http::KeptBody::make(std::move(stored->Bytes), stored->Type);
  // The caller keeps its own shared pointer, so the file can be sent whatever the store does with
  // its copy.
  hot.Put(file);
  return file;
}

}  // namespace

http::Handler MediaHandler(const app::Site& site) {
  // The shift turns megabytes into bytes: 64 becomes 67108864.
  auto hot = std::make_shared<media::HotMedia>(site.Settings.MediaCacheMB << 20);
  return [&site, hot](http::RequestContext& ctx) -> base::Status {
    const std::string_view name = ctx.param("name");
    if (!couldBeStored(name)) return base::fail(http::kNotFound);
    auto file = load(site, *hot, ctx.context(), name);
    if (!file) return base::fail(file.error());

    const media::HotFile& found = **file;
    ctx.setHeader("Last-Modified", found.lastModified);
    ctx.setHeader("Cache-Control", kCacheControl);
    // The type was found from the bytes; browsers must not guess another.
    ctx.setHeader("X-Content-Type-Options", "nosniff");
    // Checked after the headers are set, so that a 304 carries them too.
    if (http::isNotModifiedSince(ctx.header("If-Modified-Since"), found.modified, std::time(nullptr))) {
      ctx.status(304);
      ctx.send(std::string(), "");
      return {};
    }
    ctx.status(200);
    ctx.sendKept(found.body);
    return {};
  };
}

}  // namespace handler
