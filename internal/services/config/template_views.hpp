#pragma once
// The view engine: every ".html" file below the template directory, parsed
// into one set at load, named by its path without the extension
// ("admin/tag_edit"). Loaded once; a failed load is never repeated and the
// templates parsed before the failure stay usable.

#include <filesystem>
#include <mutex>
#include <string>

#include "html/template_set.hpp"
#include "http/server.hpp"

namespace config {

class TemplateViews final : public http::ViewEngine {
 public:
  TemplateViews(std::filesystem::path directory, html::FunctionMap functions);

  base::Status load() override;
  // Thread-safe; renders run in parallel (the layout's page is bound per render).
  base::Status render(std::string& out, std::string_view name, const html::ViewData& data,
                      std::string_view layout) override;

 private:
  base::Status loadOnce();
  base::Status loadFiles();
  base::Status walk();

  std::filesystem::path directory_;
  html::TemplateSet set_;
  std::once_flag loaded_;
  base::Status loadResult_;
};

}  // namespace config
