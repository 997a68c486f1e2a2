/*
 * Pins down the exact HTML that Converter produces, by feeding it short Markdown samples and
 * comparing the output with literal strings. A table of cases runs through one shared converter
 * that only raises headings; separate tests use a second one that also adds anchors, a contents
 * list and Russian labels, and a default-constructed one covers the untouched behaviour. The two
 * shared converters are namespace-scope constants, so they are built, and the library's extensions
 * registered, before main and before the last test starts its threads. That test calls one
 * converter from several threads to exercise its lock.
 */
#include "markdown/converter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ConversionCase {
  std::string name;
  std::string markdown;
  std::string html;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ConversionCase. The suite is instantiated without a name generator, so its tests are numbered,
// and this printed name is what tells which case failed.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// The blog's setting: the page title is the one <h1>.
const markdown::Converter kBlog(markdown::Options{.minHeadingLevel = 2});

TEST_P(ConversionTest, RendersAsThePagesExpect) {
  auto html = kBlog.toHtml(GetParam().markdown);
  // ASSERT, not EXPECT: the next line dereferences the result, which holds no string when
  // conversion failed.
  ASSERT_TRUE(html.has_value()) << html.error().message;
  EXPECT_EQ(*html, GetParam().html);
}

// Written by its code because the character looks like an ordinary space; the cases below expect
// it back unchanged, whether typed or given as an entity.
const std::string kNbsp = "\u00A0";

// Expected strings are compared whole, including the newline after each block. Level 1 becomes h2
// while levels 2 to 4 stay, since raising only touches headings above the minimum. Aligned columns
// expect a class because render() rewrites the align attribute; a plain "---" column gets neither.
// The footnote label is the default backToText, put in place of the library's own wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    ::testing::Values(
        ConversionCase{"heading_h1_raised", "# Введение", "<h2>Введение</h2>\n"},
        ConversionCase{"heading_levels_kept", "## Раздел\n\n### Пункт\n\n#### Мелочь",
                       "<h2>Раздел</h2>\n<h3>Пункт</h3>\n<h4>Мелочь</h4>\n"},
        ConversionCase{"setext_heading", "Итоги\n=====", "<h2>Итоги</h2>\n"},
        ConversionCase{"paragraphs_and_emphasis", "Первый *курсив* и **жирный**.\n\nВторой.",
                       "<p>Первый <em>курсив</em> и <strong>жирный</strong>.</p>\n<p>Второй.</p>\n"},
        ConversionCase{"bullet_list", "- один\n- два", "<ul>\n<li>один</li>\n<li>два</li>\n</ul>\n"},
        ConversionCase{"ordered_nested_list", "1. шаг\n   - деталь\n2. ещё",
                       "<ol>\n<li>шаг\n<ul>\n<li>деталь</li>\n</ul>\n</li>\n<li>ещё</li>\n</ol>\n"},
        ConversionCase{"fenced_code_escaped", "```cpp\nif (a < b && c) {}\n```",
                       "<pre><code class=\"language-cpp\">if (a &lt; b &amp;&amp; c) {}\n</code></pre>\n"},
        ConversionCase{"fenced_code_no_language", "```\n«как есть» -- ...\n```",
                       "<pre><code>«как есть» -- ...\n</code></pre>\n"},
        ConversionCase{"indented_code", "    make -j5", "<pre><code>make -j5\n</code></pre>\n"},
        ConversionCase{"inline_code", "Флаг `-O2 <x>`.", "<p>Флаг <code>-O2 &lt;x&gt;</code>.</p>\n"},
        ConversionCase{
            "table_with_alignment", "| Язык | Год |\n|:--|--:|\n| Go | 2009 |",
            "<table>\n<thead>\n<tr>\n<th class=\"align-left\">Язык</th>\n<th class=\"align-right\">Год</th>\n"
            "</tr>\n</thead>\n<tbody>\n<tr>\n<td class=\"align-left\">Go</td>\n"
            "<td class=\"align-right\">2009</td>\n</tr>\n</tbody>\n</table>\n"},
        ConversionCase{"table_centred_and_unaligned", "| a | b |\n|:-:|---|\n| 1 | 2 |",
                       "<table>\n<thead>\n<tr>\n<th class=\"align-center\">a</th>\n<th>b</th>\n"
                       "</tr>\n</thead>\n<tbody>\n<tr>\n<td class=\"align-center\">1</td>\n"
                       "<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
        ConversionCase{"task_list", "- [x] готово\n- [ ] потом",
                       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> готово</li>\n"
                       "<li><input type=\"checkbox\" disabled=\"\" /> потом</li>\n</ul>\n"},
        ConversionCase{"footnote", "Факт[^1].\n\n[^1]: Источник.",
                       "<p>Факт<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a>"
                       "</sup>.</p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n"
                       "<p>Источник. <a href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref "
                       "aria-label=\"Back to text\">↩</a></p>\n</li>\n</ol>\n"
                       "</section>\n"},
        ConversionCase{"link_with_title", "[Документация](https://example.com/docs \"Справка\")",
                       "<p><a href=\"https://example.com/docs\" title=\"Справка\">Документация</a></p>\n"},
        // Non-ASCII bytes of a target are percent-encoded; the article page
        // finds an address by its decoded form too.
        ConversionCase{"link_cyrillic_path", "[статья](/article/привет)",
                       "<p><a href=\"/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82\">статья</a></p>\n"},
        ConversionCase{"autolink", "См. https://example.com/a.",
                       "<p>См. <a href=\"https://example.com/a\">https://example.com/a</a>.</p>\n"},
        ConversionCase{"image", "![Схема](/media/schema.png)",
                       "<p><img src=\"/media/schema.png\" alt=\"Схема\" /></p>\n"},
        ConversionCase{"raw_html_block", "<figure class=\"wide\">\n<img src=\"/a.png\">\n</figure>",
                       "<figure class=\"wide\">\n<img src=\"/a.png\">\n</figure>\n"},
        ConversionCase{"raw_html_embed_kept", "<iframe src=\"https://example.com/v\"></iframe>",
                       "<iframe src=\"https://example.com/v\"></iframe>\n"},
        ConversionCase{"inline_html", "Нажмите <kbd>Ctrl</kbd>+<kbd>C</kbd>.",
                       "<p>Нажмите <kbd>Ctrl</kbd>+<kbd>C</kbd>.</p>\n"},
        ConversionCase{
            "russian_typography_as_typed",
            "«Ёлочки» — не \"лапки\" -- и не ... 'апостроф'; 10" + kNbsp + "000" + kNbsp + "₽",
            "<p>«Ёлочки» — не &quot;лапки&quot; -- и не ... 'апостроф'; 10" + kNbsp + "000" + kNbsp + "₽</p>\n"},
        ConversionCase{"nbsp_entity_becomes_character", "т.&nbsp;е.", "<p>т." + kNbsp + "е.</p>\n"},
        ConversionCase{"strikethrough_double_tilde_only", "~~старое~~ и ~5 минут",
                       "<p><del>старое</del> и ~5 минут</p>\n"},
        ConversionCase{"blockquote", "> Цитата — с тире", "<blockquote>\n<p>Цитата — с тире</p>\n</blockquote>\n"},
        ConversionCase{"empty", "", ""}));

// The blog's article pages: anchored headings and a table of contents from
// three sections, in Russian.
const markdown::Converter kArticle(markdown::Options{
    .minHeadingLevel = 2,
    .headingAnchors = true,
    .contentsFrom = 3,
    .texts = {.contents = "Содержание", .linkToSection = "Ссылка на раздел", .backToText = "К тексту"}});

// Builds the heading kArticle should give. The link label is that converter's linkToSection, so
// the two must change together. `inner` is finished HTML and is not escaped here.
std::string anchored(int level, const std::string& id, const std::string& inner) {
  const std::string n = std::to_string(level);
  return "<h" + n + " id=\"" + id + "\">" + inner + "<a class=\"heading-anchor\" href=\"#" + id +
         "\" aria-label=\"Ссылка на раздел\">#</a></h" + n + ">\n";
}

// Ids come from the text without markup: the first and last headings both read "Сборка быстро", so
// the last gets "-2" although only the first has emphasis. The first is raised from level 1 to 2.
// That makes two top-level headings, fewer than the three contentsFrom asks for, so no contents
// list precedes them.
TEST(ConverterTest, HeadingsCarryUniqueIdsAndALinkToThemselves) {
  auto html = kArticle.toHtml("# Сборка *быстро*\n\nТекст.\n\n### `make` и Ко\n\n## Сборка быстро");
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html, anchored(2, "sborka-bystro", "Сборка <em>быстро</em>") + "<p>Текст.</p>\n" +
                       anchored(3, "make-i-ko", "<code>make</code> и Ко") +
                       anchored(2, "sborka-bystro-2", "Сборка быстро"));
}

// "Деталь" is level 3 and stays out of the list. In "Два & <три>" the run " & <" becomes one
// hyphen and the closing ">" adds none, giving "dva-tri", while the visible title is escaped.
TEST(ConverterTest, ThreeTopLevelSectionsOpenWithTheirContents) {
  auto three = kArticle.toHtml("## Один\n\n### Деталь\n\n## Два & <три>\n\n## Три");
  ASSERT_TRUE(three.has_value());
  EXPECT_TRUE(three->starts_with(
      "<nav class=\"contents\" aria-label=\"Содержание\">\n<p class=\"contents__title\">Содержание</p>\n<ol>\n"
      "<li><a href=\"#odin\">Один</a></li>\n<li><a href=\"#dva-tri\">Два &amp; &lt;три&gt;</a></li>\n"
      "<li><a href=\"#tri\">Три</a></li>\n</ol>\n</nav>\n<h2 id=\"odin\">"))
      << *three;

  // Four headings, but only two at level 2: the threshold counts top-level sections, not all
  // headings.
  auto two = kArticle.toHtml("## Один\n\n### Деталь\n\n### Ещё\n\n## Два");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->find("<nav"), std::string::npos) << "two top-level sections are no table of contents";
}

TEST(ConverterTest, FootnotesSayTheWayBackInTheSiteLanguage) {
  auto html = kArticle.toHtml("Факт[^a].\n\n[^a]: Источник.");
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("aria-label=\"К тексту\""), std::string::npos) << *html;
  // Catches both the library's "Back to content" and the default "Back to text".
  EXPECT_EQ(html->find("Back to"), std::string::npos) << *html;
}

// With default options minHeadingLevel is 1 and anchors and contents are off, so the heading comes
// out bare, with no id or link.
TEST(ConverterTest, KeepsHeadingLevelsByDefault) {
  const markdown::Converter plain;
  EXPECT_EQ(plain.toHtml("# Заголовок").value(), "<h1>Заголовок</h1>\n");
}

// All threads share kBlog and therefore its one mutex; separate converters would each have their
// own and would not exclude one another.
TEST(ConverterTest, ConvertsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // "~~" is recognised only while the strikethrough extension's trigger character is
        // registered. If another parser being freed removed it mid-parse, the tildes would stay as
        // text and the search would fail. Failures are counted atomically and asserted once on the
        // main thread.
        if (kBlog.toHtml("| a |\n|---|\n| ~~b~~ |").value().find("<del>b</del>") == std::string::npos) ++wrong;
      }
    });
  }
  // The threads hold references to `wrong`, so they must finish before it is read and before it
  // goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
