#include "markdown/converter.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "markdown/heading_anchor.hpp"

namespace markdown {
namespace {

// Raw HTML kept (CMARK_OPT_UNSAFE), no smart punctuation, "~~x~~" alone
// strikes through (a single tilde is common in Russian text: "~5 минут"),
// and footnotes ("[^1]").
constexpr int kOptions = CMARK_OPT_UNSAFE | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE | CMARK_OPT_FOOTNOTES;

// The GitHub extensions wanted. "tagfilter" is left out on purpose: it would
// escape <iframe>, <script> and <style>, which the trusted owner may embed.
constexpr std::array<const char*, 4> kExtensions{"table", "strikethrough", "autolink", "tasklist"};

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;

std::string takeHtml(char* html) {
  std::string result(html);
  cmark_get_default_mem_allocator()->free(html);
  return result;
}

std::vector<cmark_node*> headingsOf(cmark_node* document) {
  std::vector<cmark_node*> headings;
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document));
  for (auto ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING) headings.push_back(node);
  }
  return headings;
}

// The words of a heading as a reader sees them: its text and code, markup left out.
std::string plainText(cmark_node* heading) {
  std::string text;
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(heading));
  for (auto ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (ev != CMARK_EVENT_ENTER) continue;
    auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) text += cmark_node_get_literal(node);
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) text += ' ';
  }
  return text;
}

std::string escapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Every occurrence of `from` in `html` replaced by `to`.
void replaceAll(std::string& html, std::string_view from, std::string_view to) {
  for (auto at = html.find(from); at != std::string::npos; at = html.find(from, at + to.size())) {
    html.replace(at, from.size(), to);
  }
}

// The library writes a column's alignment as the `align` attribute, which
// HTML no longer has, or as a style attribute, which the pages' content
// policy refuses; a class the style sheet knows says the same. An owner's own
// `<td align="right">` means the same and reads the same.
void alignmentAsClasses(std::string& html) {
  for (std::string_view cell : {"th", "td"}) {
    for (std::string_view side : {"left", "center", "right"}) {
      replaceAll(html, "<" + std::string(cell) + " align=\"" + std::string(side) + "\">",
                 "<" + std::string(cell) + " class=\"align-" + std::string(side) + "\">");
    }
  }
}

struct Section {
  std::string id;
  std::string title;
};

class Document {
 public:
  Document(cmark_node* root, cmark_llist* extensions, const Options& options)
      : root_(root), extensions_(extensions), options_(options) {}

  void raiseHeadings() {
    if (options_.minHeadingLevel <= 1) return;
    const int level = std::min(options_.minHeadingLevel, 6);
    for (cmark_node* heading : headingsOf(root_)) {
      if (cmark_node_get_heading_level(heading) < level) cmark_node_set_heading_level(heading, level);
    }
  }

  // Each heading becomes its own rendering with an id and an anchor link,
  // kept as a raw block in its place; the top-level ones are remembered for
  // the table of contents.
  void anchorHeadings() {
    HeadingAnchors anchors;
    for (cmark_node* heading : headingsOf(root_)) {
      const std::string title = plainText(heading);
      const std::string id = anchors.idFor(title);
      const int level = cmark_node_get_heading_level(heading);
      if (level == std::max(options_.minHeadingLevel, 1)) sections_.push_back({id, title});
      replaceWithHtml(heading, anchoredHeading(heading, level, id));
    }
  }

  void prependContents() {
    if (options_.contentsFrom <= 0 || sections_.size() < static_cast<std::size_t>(options_.contentsFrom)) return;
    std::string html = "<nav class=\"contents\" aria-label=\"" + escapeText(options_.texts.contents) +
                       "\">\n<p class=\"contents__title\">" + escapeText(options_.texts.contents) + "</p>\n<ol>\n";
    for (const auto& section : sections_) {
      html += "<li><a href=\"#" + section.id + "\">" + escapeText(section.title) + "</a></li>\n";
    }
    html += "</ol>\n</nav>";
    cmark_node* block = rawBlock(html);
    if (cmark_node_prepend_child(root_, block) == 0) cmark_node_free(block);
  }

  std::string render() const {
    std::string html = takeHtml(cmark_render_html(root_, kOptions, extensions_));
    alignmentAsClasses(html);
    replaceAll(html, "aria-label=\"Back to content\"", "aria-label=\"" + escapeText(options_.texts.backToText) + "\"");
    return html;
  }

 private:
  // "<hN>…</hN>" as the library writes it, opened with the id and closed
  // with a link to itself.
  std::string anchoredHeading(cmark_node* heading, int level, const std::string& id) const {
    std::string html = takeHtml(cmark_render_html(heading, kOptions, extensions_));
    const std::string open = "<h" + std::to_string(level) + ">";
    const std::string close = "</h" + std::to_string(level) + ">";
    const std::string link = "<a class=\"heading-anchor\" href=\"#" + id + "\" aria-label=\"" +
                             escapeText(options_.texts.linkToSection) + "\">#</a>";
    auto end = html.rfind(close);
    if (!html.starts_with(open) || end == std::string::npos) return html;
    return "<h" + std::to_string(level) + " id=\"" + id + "\">" + html.substr(open.size(), end - open.size()) + link +
           close;
  }

  // The heading's inline nodes may point into its own storage, so the
  // heading is kept, unlinked, until the document is rendered.
  void replaceWithHtml(cmark_node* node, const std::string& html) {
    cmark_node* block = rawBlock(html);
    if (cmark_node_insert_before(node, block) == 0) {
      cmark_node_free(block);
      return;
    }
    cmark_node_unlink(node);
    detached_.emplace_back(node);
  }

  // A node that renders `html` as it is; the tree it joins owns it.
  static cmark_node* rawBlock(const std::string& html) {
    cmark_node* block = cmark_node_new(CMARK_NODE_HTML_BLOCK);
    cmark_node_set_literal(block, html.c_str());
    return block;
  }

  cmark_node* root_;
  cmark_llist* extensions_;
  const Options& options_;
  std::vector<Section> sections_;
  std::vector<NodePtr> detached_;
};

}  // namespace

Converter::Converter(Options options) : options_(std::move(options)) { cmark_gfm_core_extensions_ensure_registered(); }

base::Result<std::string> Converter::toHtml(std::string_view source) const {
  std::lock_guard lock(parsing_);
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
  for (const char* name : kExtensions) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr || cmark_parser_attach_syntax_extension(parser.get(), extension) == 0) {
      return base::fail(std::string("markdown: extension ") + name + " is not available");
    }
  }
  cmark_parser_feed(parser.get(), source.data(), source.size());
  NodePtr root(cmark_parser_finish(parser.get()));
  Document document(root.get(), cmark_parser_get_syntax_extensions(parser.get()), options_);
  document.raiseHeadings();
  if (options_.headingAnchors || options_.contentsFrom > 0) document.anchorHeadings();
  document.prependContents();
  return document.render();
}

}  // namespace markdown
