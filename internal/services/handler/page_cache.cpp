#include "services/handler/page_cache.hpp"

#include <any>
#include <cstring>
#include <memory>

#include "base/blocking_wait.hpp"
#include "services/config/kept_page.hpp"

namespace handler {

PageKey::PageKey(std::string_view prefix, std::string_view param) {
  const std::size_t size = prefix.size() + param.size();
  if (size <= kInline) {
    std::memcpy(inline_, prefix.data(), prefix.size());
    std::memcpy(inline_ + prefix.size(), param.data(), param.size());
    view_ = std::string_view(inline_, size);
    return;
  }
  heap_.reserve(size);
  heap_.append(prefix).append(param);
  view_ = heap_;
}

namespace {

base::Status SendPage(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key) {
  const auto* kept = std::any_cast<config::KeptPage>(value.get());
  if (kept == nullptr) return base::fail("page cache: " + std::string(key) + " holds no page");
  return kept->send(ctx);
}

}  // namespace

std::optional<base::Status> SendCachedPage(http::RequestContext& ctx, const interfaces::ICache& cache,
                                           std::string_view key) {
  const std::optional<interfaces::CacheValue> hit = cache.Get(key);
  if (!hit) return std::nullopt;
  return SendPage(ctx, *hit, key);
}

base::Status BuildAndServePage(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                               std::string_view page, const PageBuilder& build) {
  // A miss reads the database or waits for the request that does.
  base::announceBlockingWait();
  auto cached = cache.GetOrBuild(key, [&]() -> base::Result<interfaces::CacheValue> {
    auto data = build();
    if (!data) return base::fail(data.error());
    auto stored =
        std::make_shared<const std::any>(std::in_place_type<config::KeptPage>, std::move(*data), page, kLayout);
    // Rendered once here, so the requests that waited find it kept.
    std::any_cast<const config::KeptPage&>(*stored).prepare(ctx);
    return interfaces::CacheValue(std::move(stored));
  });
  if (!cached) return base::fail(cached.error());
  return SendPage(ctx, *cached, key);
}

base::Status ServeCachedDocument(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                 const DocumentBuilder& build) {
  base::announceBlockingWait();  // as for a page: a miss may wait
  auto cached = cache.GetOrBuild(key, [&]() -> base::Result<interfaces::CacheValue> {
    auto document = build();
    if (!document) return base::fail(document.error());
    return interfaces::CacheValue(std::make_shared<const std::any>(std::move(*document)));
  });
  if (!cached) return base::fail(cached.error());
  const auto* document = std::any_cast<CachedDocument>(cached->get());
  if (document == nullptr) return base::fail("page cache: " + std::string(key) + " holds no document");
  ctx.send(document->body, document->contentType);
  return {};
}

}  // namespace handler
