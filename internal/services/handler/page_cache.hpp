#pragma once
// The public pages share one pattern: look the page data up in the cache,
// render it on a hit; on a miss build it, store it, then render it.

#include <optional>
#include <string_view>

#include "dto/site.hpp"
#include "html/view_data.hpp"
#include "http/request_context.hpp"
#include "interfaces/icache.hpp"

namespace handler {

// Every public page shows this under "headTitle".
using dto::kSiteTitle;
inline constexpr std::string_view kLayout = "_layout";

// The result of rendering `page` with the data cached under `key`, or nothing
// when the cache has no such entry.
std::optional<base::Status> RenderCached(http::RequestContext& ctx, const interfaces::ICache& cache,
                                         std::string_view key, std::string_view page);

// Stores `data` under `key` (before rendering, so a failed render keeps it)
// and renders `page` with it.
base::Status StoreAndRender(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                            html::ViewData data, std::string_view page);

}  // namespace handler
