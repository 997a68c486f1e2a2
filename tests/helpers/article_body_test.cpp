#include "helpers/article_body.hpp"

#include <gtest/gtest.h>

#include "markdown/converter.hpp"

namespace {

const markdown::Converter kConverter(markdown::Options{.minHeadingLevel = 2});

TEST(ArticleBodyTest, HtmlIsShownExactlyAsWritten) {
  // Markdown syntax inside an HTML article stays literal text.
  const std::string stored = "<p>Текст — «как есть»</p>\n\n# не заголовок\n<pre><code>a &lt; b</code></pre>";
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "html").value(), stored);
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "").value(), stored);
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "MARKDOWN").value(), stored);
}

TEST(ArticleBodyTest, MarkdownIsConvertedWithTheTitleAsTheOnlyH1) {
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, "# Начало\n\nТекст.", "markdown").value(),
            "<h2>Начало</h2>\n<p>Текст.</p>\n");
}

}  // namespace
