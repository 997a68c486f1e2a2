#pragma once
// The public pages share one pattern: look the page up in the cache and send
// its kept rendering on a hit; on a miss read and convert its data (once for
// all requests that miss the same key at the same time), render it, keep the
// rendering beside the data, and send it.
//
// A page of its own needs a cache key, a load step and a template:
//
//   return ServeCachedPage(ctx, site.Cache, site.Pages, key, "tag", [&] {
//     return loadTagPage(site, ctx);  // base::Result<html::ViewData>
//   });
//
// The cache keeps typed answers (CachedAnswer): a hit sends the kept bytes
// of a page's rendering, or a document's bytes, or redirects; nothing is
// rendered or converted on a hit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "html/view_data.hpp"
#include "http/request_context.hpp"
#include "services/cache/cache.hpp"
#include "services/config/kept_page.hpp"
#include "services/config/page_renderer.hpp"
#include "services/handler/route_param.hpp"

namespace handler {

inline constexpr std::string_view kLayout = "_layout";

// A document that is no page (a feed, the sitemap, robots.txt): cached as
// the bytes it is sent as.
struct CachedDocument {
  std::string body;
  std::string contentType;
};

// What the cache hands out, never keeps, for a record that the database
// matched under another spelling of its address (trailing spaces, which it
// does not count): the record's link, which the request is sent to.
struct MovedPage {
  std::string link;
};

// What one entry of the page cache holds.
using CachedAnswer = std::variant<config::KeptPage, CachedDocument, MovedPage>;
using PageCache = cache::Cache<CachedAnswer>;

// Reads and converts the data of one page; runs only on a cache miss.
using PageBuilder = std::function<base::Result<html::ViewData>()>;

// Answers `ctx` with the page template `page` (inside kLayout) for the data
// cached under `key`, built by `build` on a miss. A failed build is returned
// to every request that waited for it, and nothing is stored. Data whose
// render fails stays cached (the render is tried again on the next request).
// A hit allocates nothing. `build` is callable as a PageBuilder; `renderer`
// renders the page on a miss (and again once its year has passed).
template <class Build>
base::Status ServeCachedPage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                             std::string_view key, std::string_view page, Build&& build);

// The two halves of ServeCachedPage: the kept page under `key` sent (nothing
// when the key is absent), and the miss.
std::optional<base::Status> SendCachedPage(http::RequestContext& ctx, const PageCache& cache, std::string_view key);
base::Status BuildAndServePage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                               std::string_view key, std::string_view page, const PageBuilder& build);

template <class Build>
base::Status ServeCachedPage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                             std::string_view key, std::string_view page, Build&& build) {
  // Wrapping the builder in a PageBuilder may allocate: a hit does without it.
  if (auto sent = SendCachedPage(ctx, cache, key)) return *sent;
  return BuildAndServePage(ctx, cache, renderer, key, page, PageBuilder(std::forward<Build>(build)));
}

// Reads and renders one document; runs only on a cache miss.
using DocumentBuilder = std::function<base::Result<CachedDocument>()>;

// Answers `ctx` with the document cached under `key`, built by `build` on a
// miss, with the page cache's rules: concurrent misses build once and share
// the result, a failed build is stored nowhere, and a build that began
// before a flush is sent but not kept.
base::Status ServeCachedDocument(http::RequestContext& ctx, PageCache& cache, std::string_view key,
                                 const DocumentBuilder& build);

// Answers `ctx` with the page of a record found through a route parameter,
// kept under the canonical `address` (see route_param.hpp), so that every
// spelling of one address finds the one entry and makes none of its own.
// `find()` returns the record (a base::Result of a type with a `URL`, the
// address it is stored under) and `build(record)` the page's data (a
// base::Result<html::ViewData>); both run only on a miss, with
// ServeCachedPage's rules. A record whose own canonical address is another
// is not built or kept: the answer is 301 to its link, with the query.
template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                                const CanonicalAddress& address, std::string_view page, Find&& find, Build&& build);

// As ServeAddressedPage, for a document: `build(record)` returns a
// base::Result<CachedDocument>.
template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, PageCache& cache, const CanonicalAddress& address,
                                    Find&& find, Build&& build);

// The pieces of the functions above. The answer for a value of the cache
// (a page, a document or a MovedPage); a miss built by `build` and answered;
// the items a build hands to the cache.
base::Status AnswerFromCache(http::RequestContext& ctx, const CachedAnswer& answer);
base::Status BuildAndAnswer(http::RequestContext& ctx, PageCache& cache, std::string_view key,
                            const PageCache::Builder& build);
// Rendered now, so the requests that wait for the build find it kept.
PageCache::Item KeptPageItem(const config::PageRenderer& renderer, html::ViewData data, std::string_view page);
PageCache::Item DocumentItem(CachedDocument document);
PageCache::Item MovedItem(std::string link);

template <class Find, class Build>
base::Status ServeAddressedPage(http::RequestContext& ctx, PageCache& cache, const config::PageRenderer& renderer,
                                const CanonicalAddress& address, std::string_view page, Find&& find, Build&& build) {
  if (auto sent = SendCachedPage(ctx, cache, address.view())) return *sent;
  return BuildAndAnswer(ctx, cache, address.view(), [&]() -> base::Result<PageCache::Item> {
    auto found = find();
    if (!found) return base::fail(found.error());
    if (!address.isAddressOf(found->URL)) return MovedItem(address.linkTo(found->URL));
    base::Result<html::ViewData> data = build(std::move(*found));
    if (!data) return base::fail(data.error());
    return KeptPageItem(renderer, std::move(*data), page);
  });
}

template <class Find, class Build>
base::Status ServeAddressedDocument(http::RequestContext& ctx, PageCache& cache, const CanonicalAddress& address,
                                    Find&& find, Build&& build) {
  return BuildAndAnswer(ctx, cache, address.view(), [&]() -> base::Result<PageCache::Item> {
    auto found = find();
    if (!found) return base::fail(found.error());
    if (!address.isAddressOf(found->URL)) return MovedItem(address.linkTo(found->URL));
    base::Result<CachedDocument> document = build(std::move(*found));
    if (!document) return base::fail(document.error());
    return DocumentItem(std::move(*document));
  });
}

}  // namespace handler
