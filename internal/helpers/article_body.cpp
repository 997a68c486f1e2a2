/*
 * Renders a typed body to HTML for display, or fills an article's three body fields for storage;
 * both paths pass HTML through untouched and hand Markdown to the converter.
 */
#include "helpers/article_body.hpp"

#include "markdown/converter.hpp"

namespace helpers {

bool IsMarkdown(std::string_view format) { return format == kFormatMarkdown; }

base::Result<std::string> RenderArticleBody(const markdown::Converter& converter, std::string_view body,
                                            std::string_view format) {
  if (!IsMarkdown(format)) return std::string(body);
  return converter.toHtml(body);
}

base::Status StoreArticleBody(const markdown::Converter& converter, std::string_view body, std::string_view format,
                              models::Article& article) {
  if (!IsMarkdown(format)) {
    article.Text = std::string(body);
    article.TextFormat = std::string(kFormatHTML);
    article.TextSource = {};
    return {};
  }
  // Converted before any field is written, so a failed conversion returns its error with the
  // article unchanged.
  auto html = converter.toHtml(body);
  if (!html) return base::fail(html.error());
  article.Text = std::move(*html);
  article.TextFormat = std::string(kFormatMarkdown);
  article.TextSource = {std::string(body), true};
  return {};
}

}  // namespace helpers
