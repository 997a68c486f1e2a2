#pragma once
// The public pages share one pattern: look the page up in the cache and send
// its kept rendering on a hit; on a miss read and convert its data (once for
// all requests that miss the same key at the same time), render it, keep the
// rendering beside the data, and send it.
//
// A page of its own needs a cache key and a builder:
//
//   return ServeCachedPage(ctx, app.GetCacheService(), key, "feed", [&] {
//     return BuildFeedData(app, ctx);  // base::Result<html::ViewData>
//   });

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "html/view_data.hpp"
#include "http/request_context.hpp"
#include "interfaces/icache.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

inline constexpr std::string_view kLayout = "_layout";

// Reads and converts the data of one page; runs only on a cache miss.
using PageBuilder = std::function<base::Result<html::ViewData>()>;

// Answers `ctx` with the page template `page` (inside kLayout) for the data
// cached under `key`, built by `build` on a miss. A failed build is returned
// to every request that waited for it, and nothing is stored. Data whose
// render fails stays cached (the render is tried again on the next request).
// A hit allocates nothing. `build` is callable as a PageBuilder.
template <class Build>
base::Status ServeCachedPage(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                             std::string_view page, Build&& build);

// The two halves of ServeCachedPage: the kept page under `key` sent (nothing
// when the key is absent), and the miss.
std::optional<base::Status> SendCachedPage(http::RequestContext& ctx, const interfaces::ICache& cache,
                                           std::string_view key);
base::Status BuildAndServePage(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                               std::string_view page, const PageBuilder& build);

template <class Build>
base::Status ServeCachedPage(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                             std::string_view page, Build&& build) {
  // Wrapping the builder in a PageBuilder may allocate: a hit does without it.
  if (auto sent = SendCachedPage(ctx, cache, key)) return *sent;
  return BuildAndServePage(ctx, cache, key, page, PageBuilder(std::forward<Build>(build)));
}

// A document that is no page (a feed, the sitemap, robots.txt): cached as
// the bytes it is sent as.
struct CachedDocument {
  std::string body;
  std::string contentType;
};

// Reads and renders one document; runs only on a cache miss.
using DocumentBuilder = std::function<base::Result<CachedDocument>()>;

// Answers `ctx` with the document cached under `key`, built by `build` on a
// miss, with the page cache's rules: concurrent misses build once and share
// the result, a failed build is stored nowhere, and a build that began
// before a flush is sent but not kept.
base::Status ServeCachedDocument(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                 const DocumentBuilder& build);

// What the cache hands out, never keeps, for a record that the database
// matched under another spelling of its address (trailing spaces, which it
// does not count): the record's link, which the request is sent to.
struct MovedPage {
  std::string link;
};

// Answers `ctx` with the page of a record found through a route parameter,
// kept under the canonical `address` (see route_param.hpp), so that every
// spelling of one address finds the one entry and makes none of its own.
// `find()` returns the record (a base::Result of a type with a `URL`, the
// address it is stored under) and `build(record)` the page's data (a
// base::Result<html::ViewData>); both run only on a miss, with
// ServeCachedPage's rules. A record whose own canonical address is another
// is not built or kept: the answer is 301 to its link, with the query.
template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, interfaces::ICache& cache, const CanonicalAddress& address,
                                std::string_view page, Find&& find, Build&& build);

// As ServeAddressedPage, for a document: `build(record)` returns a
// base::Result<CachedDocument>.
template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, interfaces::ICache& cache,
                                    const CanonicalAddress& address, Find&& find, Build&& build);

// The pieces of the functions above. The answer for a value of the cache
// (a page, a document or a MovedPage); a miss built by `build` and answered;
// the items a build hands to the cache.
base::Status AnswerFromCache(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key);
base::Status BuildAndAnswer(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                            const interfaces::ICache::Builder& build);
// Rendered now, so the requests that wait for the build find it kept.
interfaces::CacheItem KeptPageItem(http::RequestContext& ctx, html::ViewData data, std::string_view page);
interfaces::CacheItem DocumentItem(CachedDocument document);
interfaces::CacheItem MovedItem(std::string link);

template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, interfaces::ICache& cache, const CanonicalAddress& address,
                                std::string_view page, Find&& find, Build&& build) {
  if (auto sent = SendCachedPage(ctx, cache, address.view())) return *sent;
  return BuildAndAnswer(ctx, cache, address.view(), [&]() -> base::Result<interfaces::CacheItem> {
    auto found = find();
    if (!found) return base::fail(found.error());
    if (!address.isAddressOf(found->URL)) return MovedItem(address.linkTo(found->URL));
    base::Result<html::ViewData> data = build(std::move(*found));
    if (!data) return base::fail(data.error());
    return KeptPageItem(ctx, std::move(*data), page);
  });
}

template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, interfaces::ICache& cache,
                                    const CanonicalAddress& address, Find&& find, Build&& build) {
  return BuildAndAnswer(ctx, cache, address.view(), [&]() -> base::Result<interfaces::CacheItem> {
    auto found = find();
    if (!found) return base::fail(found.error());
    if (!address.isAddressOf(found->URL)) return MovedItem(address.linkTo(found->URL));
    base::Result<CachedDocument> document = build(std::move(*found));
    if (!document) return base::fail(document.error());
    return DocumentItem(std::move(*document));
  });
}

}  // namespace handler
