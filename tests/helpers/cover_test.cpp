/*
 * Checks how a stored picture row becomes the cover seen on cards, article pages and link
 * previews. The naming and width helpers are tested by themselves first. The markup tests then
 * build a picture with CoverPicture and print it through the real template partial, so they depend
 * on both the helper and that template. The last group attaches covers to cards and articles by
 * matching their image address with the picture's name.
 */
#include "helpers/cover.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "html/template_set.hpp"

namespace {

constexpr const char* kName = "0123456789abcdef0123456789abcdef.jpg";

// The cover's markup as the pages print it: `picture` through the site's
// own partial, or "" when there is no picture.
std::string rendered(const std::optional<dto::PictureDTO>& picture) {
  // CoverPicture gives no value for a row it cannot use, and this keeps that apart from a template
  // failure below.
  if (!picture) return "";
  // The path starts at the source directory given by the build, not at the directory the test
  // happens to run in.
  std::ifstream file(std::string(VELBROOK_SOURCE_DIR) + "/internal/templates/partials/picture.html");
  std::stringstream text;
  text << file.rdbuf();
  html::TemplateSet set("{{", "}}", {});
  std::string out;
  // The order matters: the template is parsed, the set is finalized, and only then can it render;
  // || stops at the first step that fails.
  if (!set.parse("partials/picture", text.str()) || !set.finalize() ||
      !set.render(out, "partials/picture", html::Value::record(*picture))) {
    // Contains none of the markup the tests look for, so a broken template shows up as a failed
    // comparison with this text in it.
    return "(cannot render)";
  }
  return out;
}

std::string markup(const models::Picture& picture, const helpers::CoverLook& look) {
  return rendered(helpers::CoverPicture(picture, look));
}

TEST(CoverTest, VariantNamesFollowTheOriginal) {
  EXPECT_EQ(helpers::CoverVariantName(kName, 480, "webp"), "0123456789abcdef0123456789abcdef-480.webp");
  EXPECT_EQ(helpers::CoverVariantName("abc.png", 1600, "jpg"), "abc-1600.jpg");
}

// The list is read whole or not at all: "480,,960" gives no widths rather than the two good ones,
// and zero or a sign spoils it too.
TEST(CoverTest, WidthsAreReadOnlyWhenWellFormed) {
  EXPECT_EQ(helpers::CoverWidths("480,960,1600"), (std::vector<int>{480, 960, 1600}));
  EXPECT_EQ(helpers::CoverWidths("300"), (std::vector<int>{300}));
  for (const char* bad : {"", ",", "480,", "480,,960", "48x", "-1", "0", " 480"}) {
    EXPECT_TRUE(helpers::CoverWidths(bad).empty()) << bad;
  }
}

// The last width of "480,960,1600" names the copy, and the extension becomes jpg even for a png
// upload. With no widths there are no copies, so the file itself is given.
TEST(CoverTest, PreviewsGetTheLargestJpegCopyNeverTheUpload) {
  EXPECT_EQ(helpers::CoverShareAddress({kName, 4000, 3000, "480,960,1600"}),
            "/media/0123456789abcdef0123456789abcdef-1600.jpg");
  EXPECT_EQ(helpers::CoverShareAddress({"abc.png", 300, 200, "300"}), "/media/abc-300.jpg");
  EXPECT_EQ(helpers::CoverShareAddress({"abc.gif", 120, 80, ""}), "/media/abc.gif") << "an animation kept as it came";
}

TEST(CoverTest, OnlyUploadedAddressesNameMedia) {
  EXPECT_EQ(helpers::CoverMediaName(std::string("/media/") + kName), kName);
  // The prefix must open the address, so a foreign URL with /media/ inside it does not count.
  // After it comes a plain lower-case name with an extension: no slash, space or quote.
  for (const char* other : {"/img/articles/a01.svg", "https://example.com/media/a.jpg", "/media/", "/media/a",
                            "/media/../x.jpg", "/media/A.JPG", "/media/a b.jpg", "/media/a\".jpg"}) {
    EXPECT_EQ(helpers::CoverMediaName(other), "") << other;
  }
}

TEST(CoverTest, PictureOffersEveryWidthWebpFirstWithItsSize) {
  const models::Picture photo{kName, 4000, 3000, "480,960,1600"};
  const std::string stem = "/media/0123456789abcdef0123456789abcdef";
  // The width and height are those of the largest copy, not of the upload: 1600 wide gives 3000 *
  // 1600 / 4000 = 1200 high. The src is the 960 copy, for browsers that ignore srcset.
  EXPECT_EQ(
      markup(
          photo,
          {.imgClass = "card__img", .alt = "Кот & \"пёс\"", .sizes = "(min-width: 64em) 24rem, 92vw", .eager = true}),
      "<picture><source type=\"image/webp\" srcset=\"" + stem + "-480.webp 480w, " + stem + "-960.webp 960w, " + stem +
          "-1600.webp 1600w\" sizes=\"(min-width: 64em) 24rem, 92vw\">"
          "<img class=\"card__img\" src=\"" +
          stem + "-960.jpg\" srcset=\"" + stem + "-480.jpg 480w, " + stem + "-960.jpg 960w, " + stem +
          "-1600.jpg 1600w\" sizes=\"(min-width: 64em) 24rem, 92vw\""
          " alt=\"Кот &amp; &#34;пёс&#34;\" width=\"1600\" height=\"1200\" loading=\"eager\""
          " fetchpriority=\"high\" decoding=\"async\"></picture>");
}

// There is no 960 copy here, so src takes the 300 one. Without .eager the image loads lazily.
TEST(CoverTest, SmallPictureFallsBackToItsOnlyCopy) {
  const std::string small = markup({"ab.png", 300, 200, "300"}, {.imgClass = "x", .alt = "a"});
  EXPECT_NE(small.find("src=\"/media/ab-300.jpg\""), std::string::npos) << small;
  EXPECT_NE(small.find("width=\"300\" height=\"200\" loading=\"lazy\""), std::string::npos) << small;
}

// Empty widths mean no copies, so a plain img without sources or srcset is printed, with the row's
// own 400 by 300.
TEST(CoverTest, AnimationIsShownAsItCameWithItsSize) {
  EXPECT_EQ(markup({"ab.gif", 400, 300, ""}, {.imgClass = "x", .alt = "a"}),
            "<img class=\"x\" src=\"/media/ab.gif\" alt=\"a\" width=\"400\" height=\"300\" loading=\"lazy\""
            " decoding=\"async\">");
}

// A quote is not allowed in a file name, and a width of 0 leaves no proportion from which to work
// out a copy's height.
TEST(CoverTest, RowsThatCannotDescribeAPictureGiveNoPicture) {
  EXPECT_FALSE(helpers::CoverPicture({"a\"b.jpg", 400, 300, "400"}, {}));
  EXPECT_FALSE(helpers::CoverPicture({"ab.jpg", 0, 300, "400"}, {}));
}

}  // namespace

namespace {

TEST(AttachCoversTest, CardsWithUploadedCoversGetTheirPictureFirstRowEager) {
  const std::string a = "aa.jpg", b = "bb.jpg";
  // Five cards reach past the first row: card 0 must load eagerly and card 3 lazily. Card 2 is
  // left without an image.
  std::vector<dto::ArticlePreviewDTO> cards(5);
  cards[0].Image = "/media/" + a;
  cards[1].Image = "/img/articles/a01.svg";  // a typed address stays as it is
  cards[3].Image = "/media/" + b;
  cards[4].Image = "/media/cc.jpg";  // uploaded before copies were made: no row
  for (auto& card : cards) card.Title = "Т";
  // Pictures are matched by name, not by position: the second one belongs to card 3.
  helpers::AttachCardCovers(cards, {{a, 4000, 3000, "480,960,1600"}, {b, 800, 600, "480,800"}});
  const std::string first = rendered(cards[0].Cover), fourth = rendered(cards[3].Cover);
  EXPECT_NE(first.find("loading=\"eager\""), std::string::npos) << first;
  EXPECT_NE(first.find(helpers::kCardSizes), std::string::npos);
  EXPECT_FALSE(cards[1].Cover);
  EXPECT_FALSE(cards[2].Cover);
  EXPECT_NE(fourth.find("loading=\"lazy\""), std::string::npos) << fourth;
  EXPECT_NE(fourth.find("/media/bb-800.webp 800w"), std::string::npos) << fourth;
  EXPECT_FALSE(cards[4].Cover);
}

TEST(AttachCoversTest, ArticleCoverOnlyFromItsOwnPicture) {
  dto::ArticleDTO article;
  article.Image = "/media/aa.jpg";
  // The title becomes the alt text, so markup in it must come out escaped.
  article.Title = "<b>";
  // A picture with another name leaves the cover unset, and the next call with the right name
  // still attaches one.
  helpers::AttachArticleCover(article, {"bb.jpg", 400, 300, "400"});
  EXPECT_FALSE(article.Cover);
  helpers::AttachArticleCover(article, {"aa.jpg", 400, 300, "400"});
  const std::string cover = rendered(article.Cover);
  EXPECT_TRUE(cover.starts_with("<picture><source type=\"image/webp\"")) << cover;
  EXPECT_NE(cover.find("<img src=\"/media/aa-400.jpg\""), std::string::npos) << cover;
  EXPECT_NE(cover.find("alt=\"&lt;b&gt;\""), std::string::npos);
  EXPECT_NE(cover.find(helpers::kArticleSizes), std::string::npos);
}

}  // namespace
