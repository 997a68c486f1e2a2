#include "services/config/page_renderer.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "services/config/functions.hpp"

namespace config {
namespace fs = std::filesystem;

namespace {

// Directory entries in lexical order, as the walk visits them.
base::Result<std::vector<fs::directory_entry>> sortedEntries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return base::fail("open " + dir.string() + ": " + ec.message());
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::fail("read " + dir.string() + ": " + ec.message());
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  return entries;
}

// "a/b.html" is a template; "a/.html", "b.html.bak" and "b.htm" are not.
bool isTemplateFile(std::string_view relative) {
  const std::size_t stem = relative.size() - kTemplateExtension.size();
  return relative.size() > kTemplateExtension.size() && relative.ends_with(kTemplateExtension) &&
         relative[stem - 1] != '/';
}

base::Result<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail("open " + path.string() + ": cannot read file");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PageRenderer::PageRenderer(fs::path directory, html::FunctionMap functions)
    : directory_(std::move(directory)), set_("{{", "}}", std::move(functions), "embed") {}

base::Status PageRenderer::Load() const {
  // Marked as loaded before any file is read: a failed load is not retried.
  std::call_once(loaded_, [this] { loadResult_ = loadFiles(); });
  return loadResult_;
}

base::Status PageRenderer::loadFiles() const {
  base::Status walked = walk();
  // What parsed before a failure stays usable, so it is escaped either way.
  base::Status escaped = set_.finalize();
  return walked ? escaped : walked;
}

base::Status PageRenderer::walk() const {
  // Depth-first, each directory's entries in lexical order.
  std::vector<fs::directory_entry> stack;
  auto root = sortedEntries(directory_);
  if (!root) return base::fail(root.error());
  stack.assign(root->rbegin(), root->rend());
  while (!stack.empty()) {
    const fs::directory_entry entry = stack.back();
    stack.pop_back();
    std::error_code ec;
    if (entry.is_directory(ec)) {
      auto children = sortedEntries(entry.path());
      if (!children) return base::fail(children.error());
      stack.insert(stack.end(), children->rbegin(), children->rend());
      continue;
    }
    const std::string relative = entry.path().lexically_relative(directory_).generic_string();
    if (!isTemplateFile(relative)) continue;
    auto text = readFile(entry.path());
    if (!text) return base::fail(text.error());
    const std::string name = relative.substr(0, relative.size() - kTemplateExtension.size());
    if (auto parsed = set_.parse(name, *text); !parsed) return parsed;
  }
  return {};
}

base::Status PageRenderer::RenderInto(std::string& out, std::string_view name, const html::ViewData& data,
                                      std::string_view layout) const {
  (void)Load();
  if (!set_.has(name)) return base::fail("render: template " + std::string(name) + " does not exist");
  if (!layout.empty() && !set_.has(layout))
    return base::fail("render: layout " + std::string(layout) + " does not exist");
  // Pages of one site are much alike in size: starting at the size of the
  // last page this thread rendered spares the output its growth by doubling.
  // One rare huge page must not make every later answer hold that much.
  constexpr std::size_t kMaxPageReserve = 64 * 1024;
  thread_local std::size_t lastPageSize = 0;
  out.reserve(out.size() + std::min(lastPageSize + lastPageSize / 8, kMaxPageReserve));
  base::Status rendered = layout.empty() ? set_.render(out, name, data) : set_.renderInLayout(out, layout, name, data);
  if (rendered) lastPageSize = out.size();
  return rendered;
}

base::Result<std::shared_ptr<const http::KeptBody>> PageRenderer::RenderKept(std::string_view name,
                                                                             const html::ViewData& data,
                                                                             std::string_view layout) const {
  std::string out;
  if (base::Status rendered = RenderInto(out, name, data, layout); !rendered) return base::fail(rendered.error());
  return http::KeptBody::make(std::move(out), kHtmlType);
}

base::Status PageRenderer::Send(http::RequestContext& ctx, std::string_view name, const html::ViewData& data,
                                std::string_view layout) const {
  std::string out;
  if (base::Status rendered = RenderInto(out, name, data, layout); !rendered) return rendered;
  ctx.send(std::move(out), kHtmlType);
  return {};
}

std::unique_ptr<PageRenderer> NewPageRenderer(const env::Settings& env, std::string_view directory) {
  return std::make_unique<PageRenderer>(fs::path(directory), TemplateFunctions(env));
}

}  // namespace config
