#include "services/handler/page_cache.hpp"

#include <any>
#include <memory>

namespace handler {

std::optional<base::Status> RenderCached(http::RequestContext& ctx, const interfaces::ICache& cache,
                                         std::string_view key, std::string_view page) {
  const std::optional<interfaces::CacheValue> hit = cache.Get(key);
  if (!hit) return std::nullopt;
  const auto* data = std::any_cast<html::ViewData>(hit->get());
  if (data == nullptr) return std::nullopt;  // not page data: build the page anew
  return ctx.render(page, *data, kLayout);
}

base::Status StoreAndRender(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                            html::ViewData data, std::string_view page) {
  auto stored = std::make_shared<const std::any>(std::move(data));
  cache.Set(key, stored);
  return ctx.render(page, *std::any_cast<html::ViewData>(stored.get()), kLayout);
}

}  // namespace handler
