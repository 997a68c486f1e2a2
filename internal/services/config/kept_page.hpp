#pragma once
// A page's data with its rendering kept beside it, so that a page asked for
// again is sent as the very bytes of its first render instead of being
// rendered anew.
//
// What a render reads besides the data, and why the kept bytes stay right:
// - the template clock (`now`): only its year is shown; a rendering is kept
//   together with the year it shows and is made again once the year differs;
// - `version` and `ga`: they read the settings, which are read once at
//   start-up and never change while the process runs (env::Settings);
// - the templates: parsed once at start-up, never reloaded.
// A template that starts to show more of the clock than its year must add
// that part to what a rendering is kept with (TemplateYear).
//
// Thread safety: send() may run on any number of threads at once; the data is
// only read. A hit reads the current rendering with one atomic load (every
// request of a popular page passes here, so no lock and no shared write); a
// new rendering is made under a lock and published, and the earlier ones stay
// until the page goes (one a year), so a reader never meets a freed one.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "html/view_data.hpp"
#include "http/kept_body.hpp"
#include "http/request_context.hpp"
#include "services/config/page_renderer.hpp"

namespace config {

class KeptPage {
 public:
  // `page` is rendered inside `layout` ("" for none) by `renderer`, which
  // must outlive the page.
  KeptPage(const PageRenderer& renderer, html::ViewData data, std::string_view page, std::string_view layout);
  KeptPage(const KeptPage&) = delete;
  KeptPage& operator=(const KeptPage&) = delete;

  const html::ViewData& data() const noexcept { return data_; }

  // Answers `ctx` with the page: the kept rendering while it is current,
  // otherwise a fresh render, which is kept for the next requests. The status
  // is not touched. On a failed render nothing is sent or kept and the
  // engine's error is returned.
  base::Status send(http::RequestContext& ctx) const;

  // Renders now, so that the first send() needs no render. A failure is left
  // for send() to meet and report.
  void prepare() const;

  // The size of the current rendering's body; 0 before the first.
  std::size_t renderedBytes() const noexcept;

 private:
  struct Rendering {
    std::shared_ptr<const http::KeptBody> body;
    int year = 0;
  };
  base::Result<std::shared_ptr<const http::KeptBody>> current() const;
  const Rendering* render(int year, base::Status& failure) const;

  const PageRenderer& renderer_;
  html::ViewData data_;
  std::string page_;
  std::string layout_;

  mutable std::atomic<const Rendering*> current_{nullptr};
  mutable std::mutex renderLock_;
  mutable std::vector<std::unique_ptr<const Rendering>> renderings_;  // guarded by renderLock_
};

}  // namespace config
