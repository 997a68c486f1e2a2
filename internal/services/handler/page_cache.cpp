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

std::optional<base::Status> SendCached(http::RequestContext& ctx, const interfaces::ICache& cache,
                                       std::string_view key) {
  const std::optional<interfaces::CacheValue> hit = cache.Get(key);
  if (!hit) return std::nullopt;
  const auto* document = std::any_cast<CachedDocument>(hit->get());
  if (document == nullptr) return std::nullopt;
  ctx.send(document->body, document->contentType);
  return base::Status{};
}

base::Status StoreAndSend(http::RequestContext& ctx, interfaces::ICache& cache, std::string_view key,
                          CachedDocument document) {
  std::string body = document.body;
  std::string contentType = document.contentType;
  cache.Set(key, std::make_shared<const std::any>(std::move(document)));
  ctx.send(std::move(body), contentType);
  return {};
}

}  // namespace handler
