#include "services/config/kept_page.hpp"

#include "services/config/functions.hpp"

namespace config {

KeptPage::KeptPage(html::ViewData data, std::string_view page, std::string_view layout)
    : data_(std::move(data)), page_(page), layout_(layout) {}

KeptPage::KeptPage(const KeptPage& other)
    : data_(other.data_), page_(other.page_), layout_(other.layout_), rendering_(other.rendering_.load()) {}

base::Result<std::shared_ptr<const http::KeptBody>> KeptPage::current(http::RequestContext& ctx) const {
  const int year = TemplateYear();
  std::shared_ptr<const Rendering> kept = rendering_.load(std::memory_order_acquire);
  if (kept && kept->year == year) return kept->body;
  auto rendered = ctx.renderKept(page_, data_, layout_);
  if (!rendered) return base::fail(rendered.error());
  // Two requests may render at a new year's turn at once; both results are
  // the same bytes, whichever is kept.
  rendering_.store(std::make_shared<const Rendering>(Rendering{*rendered, year}), std::memory_order_release);
  return *rendered;
}

base::Status KeptPage::send(http::RequestContext& ctx) const {
  auto body = current(ctx);
  if (!body) return base::fail(body.error());
  ctx.sendKept(std::move(*body));
  return {};
}

void KeptPage::prepare(http::RequestContext& ctx) const { (void)current(ctx); }

}  // namespace config
