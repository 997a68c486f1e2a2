/*
 * Checks how an article's body is rendered and stored for its two formats, HTML and Markdown.
 * Rendering returns HTML unchanged and converts Markdown; storing also fills the article's text,
 * format and source fields together.
 */
#include "helpers/article_body.hpp"

#include <gtest/gtest.h>

#include "markdown/converter.hpp"

namespace {

// Level 2 is the highest heading a body may have, so "#" comes out as h2.
const markdown::Converter kConverter(markdown::Options{.minHeadingLevel = 2});

TEST(ArticleBodyTest, HtmlIsShownExactlyAsWritten) {
  // Markdown syntax inside an HTML article stays literal text.
  const std::string stored = "<p>Текст — «как есть»</p>\n\n# не заголовок\n<pre><code>a &lt; b</code></pre>";
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "html").value(), stored);
  // Only the exact word "markdown" converts: an empty format and one in capitals are both shown as
  // HTML.
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "").value(), stored);
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, stored, "MARKDOWN").value(), stored);
}

TEST(ArticleBodyTest, MarkdownIsConvertedWithTheTitleAsTheOnlyH1) {
  EXPECT_EQ(helpers::RenderArticleBody(kConverter, "# Начало\n\nТекст.", "markdown").value(),
            "<h2>Начало</h2>\n<p>Текст.</p>\n");
}

}  // namespace

namespace {

TEST(ArticleBodyTest, StoredHtmlKeepsNoSourceAndMarkdownKeepsBoth) {
  models::Article article;
  // Starts with a source set, so that storing HTML has to clear it.
  article.TextSource = {"old", true};
  ASSERT_TRUE(helpers::StoreArticleBody(kConverter, "<p>как&nbsp;есть</p>", "html", article));
  EXPECT_EQ(article.Text, "<p>как&nbsp;есть</p>");
  EXPECT_EQ(article.TextFormat, "html");
  EXPECT_FALSE(article.TextSource.Valid);

  // Reuses the article just stored as HTML: every field must change over to the new format.
  ASSERT_TRUE(helpers::StoreArticleBody(kConverter, "Текст — *так*", "markdown", article));
  EXPECT_EQ(article.Text, "<p>Текст — <em>так</em></p>\n");
  EXPECT_EQ(article.TextFormat, "markdown");
  EXPECT_EQ(article.TextSource, (models::NullableString{"Текст — *так*", true}));
}

}  // namespace
