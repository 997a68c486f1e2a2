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
#include "services/config/kept_page.hpp"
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
// the bytes it is sent as. One with a parameter in its address (a tag's
// feed) also holds its link, as AddressedPage does.
struct CachedDocument {
  std::string body;
  std::string contentType;
  std::string link;  // "" for a document with a fixed address
};

// Reads and renders one document; runs only on a cache miss.
using DocumentBuilder = std::function<base::Result<CachedDocument>()>;

// Answers `ctx` with the document cached under `key`, built by `build` on a
// miss, with the page cache's rules: concurrent misses build once and share
// the result, a failed build is stored nowhere, and a build that began
// before a flush is sent but not kept.
base::Status ServeCachedDocument(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                 const DocumentBuilder& build);

// A page with a parameter in its address (/article/<url>, /tag/<url>) as
// the cache holds it under its canonical address: the link of the record
// found there and the page.
struct AddressedPage {
  AddressedPage(std::string link, html::ViewData data, std::string_view page);
  std::string link;
  config::KeptPage page;
};

// Answers `ctx` with the page of a record found through a route parameter,
// cached under the canonical `address` (see route_param.hpp). `find()`
// returns the record (a base::Result of a type with a `URL`, the address it
// is stored under) and `build(record)` the page's data (a
// base::Result<html::ViewData>); both run only on a miss, with
// ServeCachedPage's rules. A request spelled otherwise than the record's link
// gets 301 to the link (with its query) and no entry of its own. A record
// that the database matched under another spelling (trailing spaces, for
// one) is not stored and its data is not read: the answer is the redirect.
template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, interfaces::ICache& cache, const CanonicalAddress& address,
                                std::string_view page, Find&& find, Build&& build);

// Answers `ctx` as ServeAddressedPage does, for a document: `build(record)`
// returns a base::Result<CachedDocument> (its link is set here).
template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, interfaces::ICache& cache,
                                    const CanonicalAddress& address, Find&& find, Build&& build);

// The parts of the two above: the answer for a kept value (the page or
// document sent, or the redirect to its link); the miss.
base::Status AnswerAddressed(http::RequestContext& ctx, const interfaces::CacheValue& value, std::string_view key);
base::Status BuildAndAnswerAddressed(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                                     const interfaces::ICache::Builder& build);
// What the cache is given for a page found under `stored` (built when
// `keep`, else only its link).
base::Result<interfaces::CacheItem> AddressedPageItem(http::RequestContext& ctx, std::string link, bool keep,
                                                      std::string_view page,
                                                      const std::function<base::Result<html::ViewData>()>& build);
base::Result<interfaces::CacheItem> AddressedDocumentItem(std::string link, bool keep, const DocumentBuilder& build);

template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, interfaces::ICache& cache, const CanonicalAddress& address,
                                std::string_view page, Find&& find, Build&& build) {
  if (auto hit = cache.Get(address.view())) return AnswerAddressed(ctx, *hit, address.view());
  return BuildAndAnswerAddressed(ctx, cache, address.view(), [&]() -> base::Result<interfaces::CacheItem> {
    auto found = find();
    if (!found) return base::fail(found.error());
    const bool keep = address.isAddressOf(found->URL);
    return AddressedPageItem(ctx, address.linkTo(found->URL), keep, page, [&] { return build(std::move(*found)); });
  });
}

template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, interfaces::ICache& cache,
                                    const CanonicalAddress& address, Find&& find, Build&& build) {
  if (auto hit = cache.Get(address.view())) return AnswerAddressed(ctx, *hit, address.view());
  return BuildAndAnswerAddressed(ctx, cache, address.view(), [&]() -> base::Result<interfaces::CacheItem> {
    auto found = find();
    if (!found) return base::fail(found.error());
    const bool keep = address.isAddressOf(found->URL);
    return AddressedDocumentItem(address.linkTo(found->URL), keep, [&] { return build(std::move(*found)); });
  });
}

}  // namespace handler
