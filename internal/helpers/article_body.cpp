#include "helpers/article_body.hpp"

#include "markdown/converter.hpp"

namespace helpers {

bool IsMarkdown(std::string_view format) { return format == kFormatMarkdown; }

base::Result<std::string> RenderArticleBody(const markdown::Converter& converter, std::string_view body,
                                            std::string_view format) {
  if (!IsMarkdown(format)) return std::string(body);
  return converter.toHtml(body);
}

}  // namespace helpers
