#include "services/handler/page_cache.hpp"

#include <any>
#include <memory>

#include "base/blocking_wait.hpp"
#include "services/config/kept_page.hpp"

namespace handler {
namespace {

// 301 to `link`, with the query the request came with.
void redirectTo(http::RequestContext& ctx, std::string_view link) {
  std::string location(link);
  const std::string_view target = ctx.target();
  if (const std::size_t query = target.find('?'); query != std::string_view::npos)
    location.append(target.substr(query));
  ctx.redirect(location, 301);
}

}  // namespace

base::Status AnswerFromCache(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key) {
  if (const auto* kept = std::any_cast<config::KeptPage>(value.get())) return kept->send(ctx);
  if (const auto* document = std::any_cast<CachedDocument>(value.get())) {
    ctx.send(document->body, document->contentType);
    return {};
  }
  if (const auto* moved = std::any_cast<MovedPage>(value.get())) {
    redirectTo(ctx, moved->link);
    return {};
  }
  return base::fail("page cache: " + std::string(key) + " holds no page");
}

std::optional<base::Status> SendCachedPage(http::RequestContext& ctx, const interfaces::ICache& cache,
                                           std::string_view key) {
  const std::optional<interfaces::CacheValue> hit = cache.Get(key);
  if (!hit) return std::nullopt;
  return AnswerFromCache(ctx, *hit, key);
}

base::Status BuildAndAnswer(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                            const interfaces::ICache::Builder& build) {
  // A miss reads the database or waits for the request that does.
  base::announceBlockingWait();
  auto cached = cache.GetOrBuild(key, build);
  if (!cached) return base::fail(cached.error());
  return AnswerFromCache(ctx, *cached, key);
}

interfaces::CacheItem KeptPageItem(http::RequestContext& ctx, html::ViewData data, std::string_view page) {
  auto stored = std::make_shared<const std::any>(std::in_place_type<config::KeptPage>, std::move(data), page, kLayout);
  const auto& kept = std::any_cast<const config::KeptPage&>(*stored);
  kept.prepare(ctx);
  // The data is counted as large as its rendering: a page shows what it holds.
  const std::size_t bytes = 2 * kept.renderedBytes();
  return interfaces::CacheItem{.value = std::move(stored), .bytes = bytes};
}

interfaces::CacheItem DocumentItem(CachedDocument document) {
  const std::size_t bytes = document.body.size() + document.contentType.size();
  return interfaces::CacheItem{.value = std::make_shared<const std::any>(std::move(document)), .bytes = bytes};
}

interfaces::CacheItem MovedItem(std::string link) {
  return interfaces::CacheItem{.value = std::make_shared<const std::any>(MovedPage{std::move(link)}), .keep = false};
}

base::Status BuildAndServePage(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                               std::string_view page, const PageBuilder& build) {
  return BuildAndAnswer(ctx, cache, key, [&]() -> base::Result<interfaces::CacheItem> {
    auto data = build();
    if (!data) return base::fail(data.error());
    return KeptPageItem(ctx, std::move(*data), page);
  });
}

base::Status ServeCachedDocument(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                 const DocumentBuilder& build) {
  return BuildAndAnswer(ctx, cache, key, [&]() -> base::Result<interfaces::CacheItem> {
    auto document = build();
    if (!document) return base::fail(document.error());
    return DocumentItem(std::move(*document));
  });
}

}  // namespace handler
