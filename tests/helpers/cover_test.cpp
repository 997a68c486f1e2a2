#include "helpers/cover.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* kName = "0123456789abcdef0123456789abcdef.jpg";

TEST(CoverTest, VariantNamesFollowTheOriginal) {
  EXPECT_EQ(helpers::CoverVariantName(kName, 480, "webp"), "0123456789abcdef0123456789abcdef-480.webp");
  EXPECT_EQ(helpers::CoverVariantName("abc.png", 1600, "jpg"), "abc-1600.jpg");
}

TEST(CoverTest, WidthsAreReadOnlyWhenWellFormed) {
  EXPECT_EQ(helpers::CoverWidths("480,960,1600"), (std::vector<int>{480, 960, 1600}));
  EXPECT_EQ(helpers::CoverWidths("300"), (std::vector<int>{300}));
  for (const char* bad : {"", ",", "480,", "480,,960", "48x", "-1", "0", " 480"}) {
    EXPECT_TRUE(helpers::CoverWidths(bad).empty()) << bad;
  }
}

TEST(CoverTest, OnlyUploadedAddressesNameMedia) {
  EXPECT_EQ(helpers::CoverMediaName(std::string("/media/") + kName), kName);
  for (const char* other : {"/img/articles/a01.svg", "https://example.com/media/a.jpg", "/media/", "/media/a",
                            "/media/../x.jpg", "/media/A.JPG", "/media/a b.jpg", "/media/a\".jpg"}) {
    EXPECT_EQ(helpers::CoverMediaName(other), "") << other;
  }
}

TEST(CoverTest, PictureOffersEveryWidthWebpFirstWithItsSize) {
  const models::Picture photo{kName, 4000, 3000, "480,960,1600"};
  const std::string markup = helpers::CoverMarkup(
      photo, {.imgClass = "card__img", .alt = "Кот & \"пёс\"", .sizes = "(min-width: 64em) 24rem, 92vw", .eager = true});
  const std::string stem = "/media/0123456789abcdef0123456789abcdef";
  EXPECT_EQ(markup,
            "<picture><source type=\"image/webp\" srcset=\"" + stem + "-480.webp 480w, " + stem + "-960.webp 960w, " +
                stem + "-1600.webp 1600w\" sizes=\"(min-width: 64em) 24rem, 92vw\">"
                "<img class=\"card__img\" src=\"" + stem + "-960.jpg\" srcset=\"" + stem + "-480.jpg 480w, " + stem +
                "-960.jpg 960w, " + stem + "-1600.jpg 1600w\" sizes=\"(min-width: 64em) 24rem, 92vw\""
                " alt=\"Кот &amp; &#34;пёс&#34;\" width=\"1600\" height=\"1200\" loading=\"eager\""
                " fetchpriority=\"high\" decoding=\"async\"></picture>");
}

TEST(CoverTest, SmallPictureFallsBackToItsOnlyCopy) {
  const std::string markup = helpers::CoverMarkup({"ab.png", 300, 200, "300"}, {.imgClass = "x", .alt = "a"});
  EXPECT_NE(markup.find("src=\"/media/ab-300.jpg\""), std::string::npos) << markup;
  EXPECT_NE(markup.find("width=\"300\" height=\"200\" loading=\"lazy\""), std::string::npos) << markup;
}

TEST(CoverTest, AnimationIsShownAsItCameWithItsSize) {
  EXPECT_EQ(helpers::CoverMarkup({"ab.gif", 400, 300, ""}, {.imgClass = "x", .alt = "a"}),
            "<img class=\"x\" src=\"/media/ab.gif\" alt=\"a\" width=\"400\" height=\"300\" loading=\"lazy\""
            " decoding=\"async\">");
}

TEST(CoverTest, RowsThatCannotDescribeAPictureGiveNoMarkup) {
  EXPECT_EQ(helpers::CoverMarkup({"a\"b.jpg", 400, 300, "400"}, {}), "");
  EXPECT_EQ(helpers::CoverMarkup({"ab.jpg", 0, 300, "400"}, {}), "");
}

}  // namespace
