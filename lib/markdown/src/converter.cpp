#include "markdown/converter.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <memory>

namespace markdown {
namespace {

// Raw HTML kept (CMARK_OPT_UNSAFE), no smart punctuation, and "~~x~~" alone
// strikes through: a single tilde is common in Russian text ("~5 минут").
constexpr int kOptions = CMARK_OPT_UNSAFE | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;

// The GitHub extensions wanted. "tagfilter" is left out on purpose: it would
// escape <iframe>, <script> and <style>, which the trusted owner may embed.
constexpr std::array<const char*, 3> kExtensions{"table", "strikethrough", "autolink"};

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

void raiseHeadings(cmark_node* document, int minLevel) {
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document));
  for (auto ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING &&
        cmark_node_get_heading_level(node) < minLevel) {
      cmark_node_set_heading_level(node, minLevel);
    }
  }
}

}  // namespace

Converter::Converter(Options options) : options_(options) { cmark_gfm_core_extensions_ensure_registered(); }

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
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
  if (options_.minHeadingLevel > 1) {
    raiseHeadings(document.get(), std::min(options_.minHeadingLevel, 6));
  }
  char* html = cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  std::string result(html);
  cmark_get_default_mem_allocator()->free(html);
  return result;
}

}  // namespace markdown
