/*
 * Checks the texts generated for a static site: articles with their front matter, quoted strings
 * and the site's configuration. Article files are compared byte for byte, so the order of the
 * fields counts, while config.toml is only searched for certain lines.
 */
#include "services/export/site_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The title holds quotes, a backslash and a line break to exercise escaping, and the keywords hold
// stray spaces and an empty entry.
models::Article markdownArticle() {
  models::Article a;
  a.ID = 7;
  a.URL = "сборка";
  a.Title = "Сборка: \"быстро\" \\ и\nбез ошибок";
  a.PublishTime = "2024-05-08 10:30:00";
  a.Text = "<h2>HTML</h2>\n";
  a.TextFormat = "markdown";
  a.TextSource = {"## Как есть", true};
  a.PreviewText = {"Коротко", true};
  a.IsActive = true;
  a.Image = {"/media/ab.jpg", true};
  a.MetaKeywords = {" go, make ,, сборка", true};
  a.MetaDescription = {"Описание", true};
  return a;
}

TEST(SiteFilesTest, MarkdownArticleKeepsItsSourceAndEveryField) {
  auto file = exporting::ArticleFile(markdownArticle(), {{1, "Go", "go"}, {2, "Базы данных", "db"}});
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->path, "content/posts/сборка.md");
  // The body comes from TextSource, not from the HTML in Text, and ends with a line break that the
  // source lacks. The keywords " go, make ,, сборка" become three trimmed entries, and lastmod
  // repeats the publish time.
  EXPECT_EQ(file->text,
            "---\n"
            "title: \"Сборка: \\\"быстро\\\" \\\\ и\\nбез ошибок\"\n"
            "slug: \"сборка\"\n"
            "date: 2024-05-08T10:30:00Z\n"
            "lastmod: 2024-05-08T10:30:00Z\n"
            "draft: false\n"
            "tags:\n  - \"Go\"\n  - \"Базы данных\"\n"
            "summary: \"Коротко\"\n"
            "description: \"Описание\"\n"
            "keywords:\n  - \"go\"\n  - \"make\"\n  - \"сборка\"\n"
            "cover: \"/media/ab.jpg\"\n"
            "---\n"
            "## Как есть\n");
}

TEST(SiteFilesTest, HtmlDraftIsAnHtmlFileWithItsStoredBody) {
  models::Article a;
  a.ID = 3;
  a.URL = "draft";
  a.Title = "Черновик";
  a.PublishTime = "2024-01-02 03:04:05";
  a.Text = "<p>Как хранится</p>";
  // With no optional field set and no tags given, their lines are left out instead of being
  // written empty. The unset format leads to an .html file.
  auto file = exporting::ArticleFile(a, {});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path, "content/posts/draft.html");
  EXPECT_EQ(file->text,
            "---\ntitle: \"Черновик\"\nslug: \"draft\"\ndate: 2024-01-02T03:04:05Z\nlastmod: 2024-01-02T03:04:05Z\n"
            "draft: true\n---\n<p>Как хранится</p>\n");
}

TEST(SiteFilesTest, AnArticleWithoutADateIsNamedInTheError) {
  auto a = markdownArticle();
  a.PublishTime = "вчера";
  auto file = exporting::ArticleFile(a, {});
  ASSERT_FALSE(file.has_value());
  // Only the article's ID is looked for, so the rest of the message may change freely.
  EXPECT_NE(file.error().message.find("article 7"), std::string::npos) << file.error().message;
}

TEST(SiteFilesTest, QuotedTextCannotLeaveItsQuotes) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The explicit length of 5 keeps the zero byte inside the text; built from the literal alone,
  // the string would end after "a".
  const Case cases[] = {
      {"", "\"\""},
      {"просто", "\"просто\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\", "\"a\\\\\""},
      {"---\nx: 1", "\"---\\nx: 1\""},
      {std::string("a\0b\x1b\x7f", 5), "\"a\\u0000b\\u001b\\u007f\""},
      {"\r\t", "\"\\r\\t\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exporting::YamlQuoted(c.text), c.quoted) << c.text;
}

TEST(SiteFilesTest, SkeletonKeepsAddressesAndTheOwnersHtml) {
  auto files = exporting::SiteSkeleton({"https://blog.example", "Блог \"Мой\"", "О разном"});
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front().path, "config.toml");
  const std::string& config = files.front().text;
  // The address is passed without a final slash, and baseURL must have one.
  for (const char* line : {"baseURL = \"https://blog.example/\"", "title = \"Блог \\\"Мой\\\"\"",
                           "languageCode = \"ru\"", "posts = \"/article/:slug/\"", "tag = \"tags\"", "unsafe = true"}) {
    EXPECT_NE(config.find(line), std::string::npos) << line;
  }
}

}  // namespace
