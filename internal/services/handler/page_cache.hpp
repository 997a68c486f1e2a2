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

// A cache key: `prefix` followed by a route parameter as sent, without a
// heap allocation for the usual lengths.
class PageKey {
 public:
  PageKey(std::string_view prefix, std::string_view param);
  std::string_view view() const noexcept { return view_; }

 private:
  static constexpr std::size_t kInline = 240;
  char inline_[kInline];
  std::string heap_;
  std::string_view view_;
};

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

}  // namespace handler
