/*
 * Pins how heading text turns into link ids. A table pairs single texts with the slug headingSlug
 * must give, from Cyrillic words to text with nothing to spell. A separate test sends several
 * titles through one HeadingAnchors object, where an id also depends on the titles that came
 * before.
 */
#include "markdown/heading_anchor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SlugCase {
  std::string text;
  std::string slug;
};

class HeadingSlugTest : public ::testing::TestWithParam<SlugCase> {};

TEST_P(HeadingSlugTest, SpellsTheTextInLatin) { EXPECT_EQ(markdown::headingSlug(GetParam().text), GetParam().slug); }

INSTANTIATE_TEST_SUITE_P(Cases, HeadingSlugTest,
                         ::testing::Values(SlugCase{"Сборка и запуск", "sborka-i-zapusk"},
                                           SlugCase{"Съёмка: Щука, Ёж и Юла", "syomka-shchuka-yozh-i-yula"},
                                           SlugCase{"Объявление подъезда", "obyavlenie-podezda"},  // silent signs
                                           SlugCase{"  Go 1.22 — что нового?  ", "go-1-22-chto-novogo"},
                                           SlugCase{"C++23 и std::expected", "c-23-i-std-expected"},
                                           SlugCase{"HTTP/2 и TLS", "http-2-i-tls"},
                                           SlugCase{"Ь ъ", "section"},  // only silent letters
                                           SlugCase{"…", "section"},    // nothing to spell
                                           SlugCase{"数据 and more", "and-more"},
                                           SlugCase{"a\xff"
                                                    "b",
                                                    "a-b"}));  // a broken byte separates words

// All six titles go through the same object, so their order matters. The second title has already
// taken itogi-2, so "Itogi 2", whose own slug is the same, becomes itogi-2-2, and the next repeat
// moves on to itogi-3.
TEST(HeadingAnchorsTest, RepeatedTitlesGetNumberedIds) {
  markdown::HeadingAnchors anchors;
  std::vector<std::string> ids;
  for (const char* title : {"Итоги", "Итоги", "Itogi 2", "Итоги", "…", "…"}) ids.push_back(anchors.idFor(title));
  EXPECT_EQ(ids, (std::vector<std::string>{"itogi", "itogi-2", "itogi-2-2", "itogi-3", "section", "section-2"}));
}

}  // namespace
