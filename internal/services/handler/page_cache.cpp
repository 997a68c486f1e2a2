/*
 * Answers requests from one cache that holds rendered pages and documents, and passes on
 * redirects. The serving functions wrap a caller's builder so that its result becomes a cache item
 * with a size, BuildAndAnswer obtains the item's value through GetOrBuild, and AnswerFromCache
 * sends whichever kind comes out. A hit and a fresh build therefore end in the same sending code.
 */
#include "services/handler/page_cache.hpp"

#include <memory>

#include "base/blocking_wait.hpp"

namespace handler {
namespace {

// 301 to `link`, with the query the request came with.
void redirectTo(http::RequestContext& ctx, std::string_view link) {
  std::string location(link);
  const std::string_view target = ctx.target();
  // A target of /tag/Go?x=1 with the link /tag/go gives /tag/go?x=1.
  if (const std::size_t query = target.find('?'); query != std::string_view::npos)
    location.append(target.substr(query));
  ctx.redirect(location, 301);
}

}  // namespace

base::Status AnswerFromCache(http::RequestContext& ctx, const CachedAnswer& answer) {
  if (const auto* kept = std::get_if<config::KeptPage>(&answer)) return kept->send(ctx);
  if (const auto* document = std::get_if<CachedDocument>(&answer)) {
    ctx.send(document->body, document->contentType);
    return {};
  }
  // The other two kinds are ruled out above, so the pointer is not null here. A new kind in
  // CachedAnswer needs its own branch before this line.
  redirectTo(ctx, std::get_if<MovedPage>(&answer)->link);
  return {};
}

std::optional<base::Status> SendCachedPage(http::RequestContext& ctx, const PageCache& cache, std::string_view key) {
  const std::optional<PageCache::Shared> hit = cache.Get(key);
  if (!hit) return std::nullopt;
  // `hit` holds the answer while it is being sent.
  return AnswerFromCache(ctx, **hit);
}

base::Status BuildAndAnswer(http::RequestContext& ctx, PageCache& cache, std::string_view key,
                            const PageCache::Builder& build) {
  // A miss reads the database or waits for the request that does.
  base::announceBlockingWait();
  auto cached = cache.GetOrBuild(key, build);
  if (!cached) return base::fail(cached.error());
  return AnswerFromCache(ctx, **cached);
}

PageCache::Item KeptPageItem(const config::PageRenderer& renderer, html::ViewData data, std::string_view page) {
  auto stored = std::make_shared<const CachedAnswer>(std::in_place_type<config::KeptPage>, renderer, std::move(data),
                                                     page, kLayout);
  const auto& kept = std::get<config::KeptPage>(*stored);
  // Has to run before renderedBytes(), whose result sets the entry's size.
  kept.prepare();
  // The data is counted as large as its rendering: a page shows what it holds.
  const std::size_t bytes = 2 * kept.renderedBytes();
  return PageCache::Item{.value = std::move(stored), .bytes = bytes};
}

PageCache::Item DocumentItem(CachedDocument document) {
  const std::size_t bytes = document.body.size() + document.contentType.size();
  return PageCache::Item{.value = std::make_shared<const CachedAnswer>(std::move(document)), .bytes = bytes};
}

PageCache::Item MovedItem(std::string link) {
  // With keep off, the link answers this build but takes no place in the cache, so no size is
  // given.
  return PageCache::Item{.value = std::make_shared<const CachedAnswer>(MovedPage{std::move(link)}), .keep = false};
}

base::Status BuildAndServePage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                               std::string_view key, std::string_view page, const PageBuilder& build) {
  // The builder's error is passed on before an item exists, so there is nothing to store.
  return BuildAndAnswer(ctx, cache, key, [&]() -> base::Result<PageCache::Item> {
    auto data = build();
    if (!data) return base::fail(data.error());
    return KeptPageItem(renderer, std::move(*data), page);
  });
}

base::Status ServeCachedDocument(http::RequestContext& ctx, PageCache& cache, std::string_view key,
                                 const DocumentBuilder& build) {
  return BuildAndAnswer(ctx, cache, key, [&]() -> base::Result<PageCache::Item> {
    auto document = build();
    if (!document) return base::fail(document.error());
    return DocumentItem(std::move(*document));
  });
}

}  // namespace handler
