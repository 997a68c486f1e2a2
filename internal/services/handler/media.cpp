#include "services/handler/media.hpp"

#include <memory>
#include <string>

#include "http/http_date.hpp"
#include "http/http_error.hpp"
#include "mysql/error.hpp"
#include "services/media/hot_media.hpp"

namespace handler {
namespace {

constexpr std::string_view kCacheControl = "public, max-age=31536000, immutable";
constexpr std::size_t kHashDigits = 32;

// Only names that StoreUpload makes reach the database: 32 lower-case hex
// digits, a dot, a short extension of lower-case letters.
bool couldBeStored(std::string_view name) {
  if (name.size() < kHashDigits + 2 || name.size() > kHashDigits + 5 || name[kHashDigits] != '.') return false;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (std::size_t i = kHashDigits + 1; i < name.size(); ++i) {
    if (name[i] < 'a' || name[i] > 'z') return false;
  }
  return true;
}

base::Result<std::shared_ptr<const media::HotFile>> load(const interfaces::IApp& app, media::HotMedia& hot,
                                                         const base::Context& ctx, std::string_view name) {
  if (auto kept = hot.Get(name)) return kept;
  auto stored = app.GetMediaRepository().GetByName(ctx, name);
  if (!stored) return base::fail(stored.error() == mysql::NoRows ? http::NotFound : stored.error());
  auto file = std::make_shared<media::HotFile>();
  file->name = std::move(stored->Name);
  file->contentType = std::move(stored->Type);
  file->modified = stored->Time;
  file->lastModified = http::FormatHttpDate(stored->Time);
  file->bytes = std::make_shared<const std::string>(std::move(stored->Bytes));
  hot.Put(file);
  return file;
}

}  // namespace

http::Handler MediaHandler(const interfaces::IApp& app) {
  auto hot = std::make_shared<media::HotMedia>(app.GetEnvService().GetMediaCacheBytes());
  return [&app, hot](http::RequestContext& ctx) -> base::Status {
    const std::string_view name = ctx.param("name");
    if (!couldBeStored(name)) return base::fail(http::NotFound);
    auto file = load(app, *hot, ctx.context(), name);
    if (!file) return base::fail(file.error());

    const media::HotFile& found = **file;
    ctx.setHeader("Last-Modified", found.lastModified);
    ctx.setHeader("Cache-Control", kCacheControl);
    // The type was found from the bytes; browsers must not guess another.
    ctx.setHeader("X-Content-Type-Options", "nosniff");
    const auto since = http::ParseHttpDate(ctx.header("If-Modified-Since"));
    if (since && *since >= found.modified) {
      ctx.status(304);
      ctx.send(std::string(), "");
      return {};
    }
    ctx.status(200);
    ctx.sendShared(found.bytes, found.contentType);
    return {};
  };
}

}  // namespace handler
