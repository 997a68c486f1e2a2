#include "services/handler/page_cache.hpp"

#include <any>
#include <memory>

namespace handler {

AddressedPage::AddressedPage(std::string link, html::ViewData data, std::string_view page)
    : link(std::move(link)), page(std::move(data), page, kLayout) {}

namespace {

// A page holds its data and its rendering; the data is counted as large as
// the rendering, since a page shows what it holds.
std::size_t pageBytes(const config::KeptPage& page) { return 2 * page.renderedBytes(); }

std::size_t documentBytes(const CachedDocument& document) {
  return document.body.size() + document.contentType.size() + document.link.size();
}

base::Status SendPage(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key) {
  const auto* kept = std::any_cast<config::KeptPage>(value.get());
  if (kept == nullptr) return base::fail("page cache: " + std::string(key) + " holds no page");
  return kept->send(ctx);
}

// 301 to `link`, with the query the request came with.
void redirectTo(http::RequestContext& ctx, std::string_view link) {
  std::string location(link);
  const std::string_view target = ctx.target();
  if (const std::size_t query = target.find('?'); query != std::string_view::npos)
    location.append(target.substr(query));
  ctx.redirect(location, 301);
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
  auto cached = cache.GetOrBuild(key, [&]() -> base::Result<interfaces::CacheItem> {
    auto data = build();
    if (!data) return base::fail(data.error());
    auto stored =
        std::make_shared<const std::any>(std::in_place_type<config::KeptPage>, std::move(*data), page, kLayout);
    const auto& kept = std::any_cast<const config::KeptPage&>(*stored);
    // Rendered once here, so the requests that waited find it kept.
    kept.prepare(ctx);
    return interfaces::CacheItem{.value = std::move(stored), .bytes = pageBytes(kept)};
  });
  if (!cached) return base::fail(cached.error());
  return SendPage(ctx, *cached, key);
}

base::Status ServeCachedDocument(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                 const DocumentBuilder& build) {
  auto cached = cache.GetOrBuild(key, [&]() -> base::Result<interfaces::CacheItem> {
    auto document = build();
    if (!document) return base::fail(document.error());
    const std::size_t bytes = documentBytes(*document);
    return interfaces::CacheItem{.value = std::make_shared<const std::any>(std::move(*document)), .bytes = bytes};
  });
  if (!cached) return base::fail(cached.error());
  const auto* document = std::any_cast<CachedDocument>(cached->get());
  if (document == nullptr) return base::fail("page cache: " + std::string(key) + " holds no document");
  ctx.send(document->body, document->contentType);
  return {};
}

base::Status AnswerAddressed(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key) {
  if (const auto* found = std::any_cast<AddressedPage>(value.get())) {
    if (ctx.path() != found->link) {
      redirectTo(ctx, found->link);
      return {};
    }
    return found->page.send(ctx);
  }
  if (const auto* document = std::any_cast<CachedDocument>(value.get())) {
    if (ctx.path() != document->link) {
      redirectTo(ctx, document->link);
      return {};
    }
    ctx.send(document->body, document->contentType);
    return {};
  }
  return base::fail("page cache: " + std::string(key) + " holds no page");
}

base::Status BuildAndAnswerAddressed(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                     const interfaces::ICache::Builder& build) {
  auto cached = cache.GetOrBuild(key, build);
  if (!cached) return base::fail(cached.error());
  return AnswerAddressed(ctx, *cached, key);
}

base::Result<interfaces::CacheItem> AddressedPageItem(http::RequestContext& ctx, std::string link, bool keep,
                                                      std::string_view page,
                                                      const std::function<base::Result<html::ViewData>()>& build) {
  // A record matched under another spelling is only redirected to: its data
  // is not read, and what the requests get is the 301.
  if (!keep) {
    return interfaces::CacheItem{.value = std::make_shared<const std::any>(std::in_place_type<AddressedPage>,
                                                                           std::move(link), html::ViewData(), page),
                                 .keep = false};
  }
  auto data = build();
  if (!data) return base::fail(data.error());
  auto stored =
      std::make_shared<const std::any>(std::in_place_type<AddressedPage>, std::move(link), std::move(*data), page);
  const auto& found = std::any_cast<const AddressedPage&>(*stored);
  found.page.prepare(ctx);
  return interfaces::CacheItem{.value = std::move(stored), .bytes = pageBytes(found.page) + found.link.size()};
}

base::Result<interfaces::CacheItem> AddressedDocumentItem(std::string link, bool keep, const DocumentBuilder& build) {
  if (!keep) {
    return interfaces::CacheItem{.value = std::make_shared<const std::any>(CachedDocument{.link = std::move(link)}),
                                 .keep = false};
  }
  auto document = build();
  if (!document) return base::fail(document.error());
  document->link = std::move(link);
  const std::size_t bytes = documentBytes(*document);
  return interfaces::CacheItem{.value = std::make_shared<const std::any>(std::move(*document)), .bytes = bytes};
}

}  // namespace handler
