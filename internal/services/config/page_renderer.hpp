#pragma once
// The one place where a page's data becomes bytes: every ".html" file below
// the template directory, parsed into one set with the site's template
// functions, named by its path without the extension ("admin/tag_edit"), and
// rendered into the answer's body. Loaded once (at start, or by the first
// render); a failed load is never repeated and the templates parsed before
// the failure stay usable.
//
// Thread safety: renders run in parallel (the layout's page is bound per
// render); the set is only read once loaded.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/template_set.hpp"
#include "html/view_data.hpp"
#include "http/kept_body.hpp"
#include "http/request_context.hpp"
#include "services/env/settings.hpp"

namespace config {

// Relative to the working directory (cmd/app).
inline constexpr std::string_view kTemplateDir = "./../../internal/templates";
inline constexpr std::string_view kTemplateExtension = ".html";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

class PageRenderer {
 public:
  PageRenderer(std::filesystem::path directory, html::FunctionMap functions);

  base::Status Load() const;
  // The page template `name` inside `layout` ("" for none) with `data`,
  // appended to `out`. Fails with the template engine's error.
  base::Status RenderInto(std::string& out, std::string_view name, const html::ViewData& data,
                          std::string_view layout) const;
  // The same, as a body to keep and send to many requests.
  base::Result<std::shared_ptr<const http::KeptBody>> RenderKept(std::string_view name, const html::ViewData& data,
                                                                 std::string_view layout) const;
  // The same, as the answer of `ctx`: the body and the content type are set,
  // the status is not touched. On failure nothing of the partial output is
  // sent and the error is returned.
  base::Status Send(http::RequestContext& ctx, std::string_view name, const html::ViewData& data,
                    std::string_view layout) const;

 private:
  base::Status loadFiles() const;
  base::Status walk() const;

  std::filesystem::path directory_;
  // Written by the one load only (under loaded_), read by every render.
  mutable html::TemplateSet set_;
  mutable std::once_flag loaded_;
  mutable base::Status loadResult_;
};

// The renderer of the templates below `directory` with the functions now,
// noescape, gridsep, version and ga (and embed, which outside a layout fails
// with "layout called unexpectedly."). Loads nothing yet.
std::unique_ptr<PageRenderer> NewPageRenderer(const env::Settings& env, std::string_view directory = kTemplateDir);

}  // namespace config
