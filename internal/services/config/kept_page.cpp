/*
 * Answers requests for one page from a stored rendering tagged with the year it was made for.
 * send() asks current(), which takes the published rendering if its year matches and otherwise
 * calls render(); that looks again under the lock, renders, stores the result and publishes a
 * pointer to it.
 */
#include "services/config/kept_page.hpp"

#include "services/config/functions.hpp"

namespace config {

KeptPage::KeptPage(const PageRenderer& renderer, html::ViewData data, std::string_view page, std::string_view layout)
    : renderer_(renderer), data_(std::move(data)), page_(page), layout_(layout) {}

base::Result<std::shared_ptr<const http::KeptBody>> KeptPage::current() const {
  // Read before rendering: a render that runs across New Year is tagged with the old year, so the
  // next request replaces it.
  const int year = TemplateYear();
  const Rendering* kept = current_.load(std::memory_order_acquire);
  if (kept != nullptr && kept->year == year) return kept->body;
  base::Status failure;
  kept = render(year, failure);
  if (kept == nullptr) return base::fail(failure.error());
  return kept->body;
}

const KeptPage::Rendering* KeptPage::render(int year, base::Status& failure) const {
  std::lock_guard guard(renderLock_);
  // Another request may have rendered it while this one waited.
  const Rendering* kept = current_.load(std::memory_order_acquire);
  if (kept != nullptr && kept->year == year) return kept;
  auto rendered = renderer_.RenderKept(page_, data_, layout_);
  if (!rendered) {
    failure = base::fail(rendered.error());
    return nullptr;
  }
  // The vector must own the rendering before its pointer is published. Growth moves the
  // unique_ptrs, not the renderings, so pointers already handed to readers stay valid.
  renderings_.push_back(std::make_unique<const Rendering>(Rendering{std::move(*rendered), year}));
  current_.store(renderings_.back().get(), std::memory_order_release);
  return renderings_.back().get();
}

base::Status KeptPage::send(http::RequestContext& ctx) const {
  auto body = current();
  if (!body) return base::fail(body.error());
  ctx.sendKept(std::move(*body));
  return {};
}

void KeptPage::prepare() const { (void)current(); }

std::size_t KeptPage::renderedBytes() const noexcept {
  const Rendering* kept = current_.load(std::memory_order_acquire);
  return kept == nullptr ? 0 : kept->body->bytes().size();
}

}  // namespace config
