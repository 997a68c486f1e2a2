/*
 * Checks the decisions taken from a picture's header alone, before any pixel is decoded: which
 * widths to make, what size an upright picture has, and which headers are turned down.
 * plannedWidths() is tried on bare numbers; planVariants() gets hand-built Header values, and its
 * plan or its error code is compared. photo() fills in a JPEG header for the tests that need no
 * other loader.
 */
#include "image/plan.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr std::array<int, 3> kWidths{480, 960, 1600};

struct WidthsCase {
  int width;
  std::vector<int> expected;
};

class PlannedWidthsTest : public ::testing::TestWithParam<WidthsCase> {};

// Widths below the picture's own are kept, and its own width closes the list when it falls short
// of the largest: 1200 gives 480, 960, 1200. At exactly 480 the width appears once, and at 0 the
// list is empty.
TEST_P(PlannedWidthsTest, NeverWiderThanTheOriginal) {
  EXPECT_EQ(image::plannedWidths(GetParam().width, kWidths), GetParam().expected) << GetParam().width;
}

INSTANTIATE_TEST_SUITE_P(Widths, PlannedWidthsTest,
                         ::testing::Values(WidthsCase{4000, {480, 960, 1600}}, WidthsCase{1600, {480, 960, 1600}},
                                           WidthsCase{1200, {480, 960, 1200}}, WidthsCase{960, {480, 960}},
                                           WidthsCase{481, {480, 481}}, WidthsCase{480, {480}}, WidthsCase{300, {300}},
                                           WidthsCase{1, {1}}, WidthsCase{0, {}}));

image::Header photo(int width, int height) {
  return {.loader = "VipsForeignLoadJpegBuffer", .width = width, .height = height};
}

TEST(PlanVariantsTest, TurnsAQuarterForOrientationsThatSwap) {
  auto header = photo(4000, 3000);
  header.orientationSwaps = true;
  auto plan = image::planVariants(header, kWidths, {});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->width, 3000);
  EXPECT_EQ(plan->height, 4000);
  EXPECT_EQ(plan->widths, (std::vector<int>{480, 960, 1600}));
}

TEST(PlanVariantsTest, KeepsAnimationsAsTheyCame) {
  image::Header gif{.loader = "VipsForeignLoadNsgifBuffer", .width = 400, .height = 300, .pages = 12};
  auto plan = image::planVariants(gif, kWidths, {});
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->keepAsIs);
  EXPECT_TRUE(plan->widths.empty());
}

struct RefusalCase {
  std::string name;
  image::Header header;
  image::Refusal refusal;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PlanRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusalTest, RefusesBeforeDecoding) {
  // Animations are counted over all their frames: 13 x 2000 x 2000 is 52,000,000, over the limit,
  // though one frame is 4,000,000. The photo just over comes to 10001 x 5000 = 50,005,000.
  const image::Limits limits{.maxPixels = 50'000'000};
  auto plan = image::planVariants(GetParam().header, kWidths, limits);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().code, static_cast<int>(GetParam().refusal));
  EXPECT_FALSE(plan.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PlanRefusalTest,
    ::testing::Values(RefusalCase{"svg",
                                  {.loader = "VipsForeignLoadSvgBuffer", .width = 100, .height = 100},
                                  image::Refusal::unsupported},
                      RefusalCase{"tiff",
                                  {.loader = "VipsForeignLoadTiffBuffer", .width = 100, .height = 100},
                                  image::Refusal::unsupported},
                      RefusalCase{"bomb_65k_square", photo(65000, 65000), image::Refusal::tooLarge},
                      RefusalCase{"just_over", photo(10001, 5000), image::Refusal::tooLarge},
                      RefusalCase{"animation_frames_count",
                                  {.loader = "VipsForeignLoadNsgifBuffer", .width = 2000, .height = 2000, .pages = 13},
                                  image::Refusal::tooLarge},
                      RefusalCase{"zero_width", photo(0, 10), image::Refusal::undecodable}),
    [](const auto& info) { return info.param.name; });

// 10000 x 5000 is 50,000,000, equal to the limit, so only a larger count may be refused.
TEST(PlanVariantsTest, AcceptsExactlyTheLimit) {
  EXPECT_TRUE(image::planVariants(photo(10000, 5000), kWidths, {.maxPixels = 50'000'000}).has_value());
}

TEST(RefusalTest, NamesTheLimitInRussian) {
  EXPECT_EQ(image::refusal(image::Refusal::tooLarge, {.maxPixels = 50'000'000}).message,
            "Изображение слишком большое: не больше 50 мегапикселей");
}

}  // namespace
