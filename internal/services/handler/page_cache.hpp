#pragma once
// The public pages share one pattern: look the page data up in the cache,
// render it on a hit; on a miss build it, store it, then render it.

#include <optional>
#include <string>
#include <string_view>

#include "html/view_data.hpp"
#include "http/request_context.hpp"
#include "interfaces/icache.hpp"

namespace handler {

inline constexpr std::string_view kLayout = "_layout";

// The result of rendering `page` with the data cached under `key`, or nothing
// when the cache has no such entry.
std::optional<base::Status> RenderCached(http::RequestContext& ctx, const interfaces::ICache& cache,
                                         std::string_view key, std::string_view page);

// Stores `data` under `key` (before rendering, so a failed render keeps it)
// and renders `page` with it.
base::Status StoreAndRender(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                            html::ViewData data, std::string_view page);

// A document that is no page (a feed, the sitemap, robots.txt): cached as
// the bytes it is sent as.
struct CachedDocument {
  std::string body;
  std::string contentType;
};

// The result of sending the document cached under `key`, or nothing when the
// cache has no such entry.
std::optional<base::Status> SendCached(http::RequestContext& ctx, const interfaces::ICache& cache,
                                       std::string_view key);

// Stores `document` under `key` and sends it.
base::Status StoreAndSend(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                          CachedDocument document);

}  // namespace handler
