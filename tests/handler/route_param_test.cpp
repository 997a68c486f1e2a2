#include "services/handler/route_param.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "html/template_set.hpp"

namespace {

using handler::CanonicalAddress;

TEST(CanonicalAddress, EverySpellingOfAParameterHasOne) {
  const struct {
    const char* raw;
    const char* canonical;
  } cases[] = {
      {"linux-notes", "linux-notes"},
      {"%6Cinux-notes", "linux-notes"},
      {"%6c%69nux%2dnotes", "linux-notes"},
      {"Linux-Notes", "Linux-Notes"},  // letters keep their case: addresses are compared byte for byte
      {"%D1%82%D0%B5%D1%81%D1%82", "%D1%82%D0%B5%D1%81%D1%82"},
      {"%d1%82%d0%b5%d1%81%d1%82", "%D1%82%D0%B5%D1%81%D1%82"},
      {"тест", "%D1%82%D0%B5%D1%81%D1%82"},
      {"%D1%82е%D1%81т", "%D1%82%D0%B5%D1%81%D1%82"},
      {"c++", "c++"},
      {"c%2B%2B", "c++"},
      {"a%2Fb", "a%2Fb"},  // a slash in a parameter stays escaped
      {"a%20b", "a%20b"},
      {"a%3fb%23c", "a%3Fb%23c"},
      {"%28x%29", "%28x%29"},
      {"~a.b_c", "~a.b_c"},
      {"%7Ea", "~a"},
      // A "%" without two hex digits stands for itself.
      {"100%", "100%25"},
      {"100%25", "100%25"},
      {"%zz", "%25zz"},
      {"%4", "%254"},
      {"%", "%25"},
      // An escaped escape stays one: it names another address.
      {"%25D1%2582", "%25D1%2582"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const CanonicalAddress address("/article/", c.raw);
    EXPECT_EQ(address.view(), std::string("/article/") + c.canonical) << c.raw;
    // The canonical spelling is its own canonical spelling.
    const CanonicalAddress again("/article/", c.canonical);
    EXPECT_EQ(again.view(), address.view()) << c.raw;
    EXPECT_EQ(again.text(), address.text()) << c.raw;
  }
}

TEST(CanonicalAddress, HoldsWhatComesAfterTheParameterAndLongAddresses) {
  EXPECT_EQ(CanonicalAddress("/tag/", "%6Eews", "/feed.xml").view(), "/tag/news/feed.xml");
  std::string longRaw, longCanonical;
  for (int i = 0; i < 300; ++i) {
    longRaw += "ж";
    longCanonical += "%D0%B6";
  }
  EXPECT_EQ(CanonicalAddress("/article/", longRaw).view(), "/article/" + longCanonical);
  EXPECT_EQ(CanonicalAddress("/article/", longRaw).text(), longRaw);
}

TEST(CanonicalAddress, KnowsWhichStoredAddressIsItsOwn) {
  const struct {
    const char* raw;
    const char* stored;
    bool own;
  } cases[] = {
      {"linux", "linux", true},
      {"%6Cinux", "linux", true},
      {"%D1%82", "т", true},
      {"%D1%82", "%D1%82", true},    // a row that holds the escaped spelling, found as sent
      {"linux%20", "linux", false},  // the database ignores trailing spaces
      {"Linux", "linux", false},
      // An escaped escape finds a row that holds the escape: that row's own
      // address is the escape itself.
      {"%25D1%2582", "%D1%82", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalAddress("/article/", c.raw).isAddressOf(c.stored), c.own) << c.raw << " " << c.stored;
  }
}

TEST(FindByParam, LooksTheDecodedParameterUpThenTheOneSent) {
  const struct {
    const char* raw;
    std::vector<std::string> asked;
  } cases[] = {
      {"linux", {"linux"}},
      {"%6Cinux", {"linux", "%6Cinux"}},
      {"%D1%82", {"т", "%D1%82"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const CanonicalAddress address("/article/", c.raw);
    auto found = handler::FindByParam(address, [&](std::string_view candidate) -> base::Result<std::optional<int>> {
      asked.emplace_back(candidate);
      return std::optional<int>();
    });
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_EQ(asked, c.asked) << c.raw;
  }
}

// A lookup that fails is the failure: the spelling as sent is not tried.
TEST(FindByParam, AFailedLookupIsNotAskedAgain) {
  int asked = 0;
  const CanonicalAddress address("/article/", "%6Cinux");
  auto found = handler::FindByParam(address, [&](std::string_view) -> base::Result<std::optional<int>> {
    ++asked;
    return base::fail("connection lost");
  });
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "connection lost");
  EXPECT_EQ(asked, 1);
}

// The site's own links are what the templates print: a stored address that
// meets the address rules is linked under its canonical spelling, and
// LinkSpelling agrees with the templates for any stored text.
TEST(LinkSpelling, IsHowTheTemplatesPrintAnAddressInALink) {
  html::TemplateSet templates("{{", "}}", {});
  ASSERT_TRUE(templates.parse("link", R"(<a href="/article/{{.}}">)"));
  ASSERT_TRUE(templates.finalize());
  for (const char* stored :
       {"linux-notes", "тест-статья", "Ёлка_2024.v2", "c++", "100%", "%D1%82", "a'b(c)", "a b", "x:y@z!$*,;="}) {
    std::string printed;
    ASSERT_TRUE(templates.render(printed, "link", html::Value(std::string(stored))));
    EXPECT_EQ(printed, "<a href=\"/article/" + handler::LinkSpelling(stored) + "\">") << stored;
  }
  for (const char* valid : {"linux-notes", "тест-статья", "Ёлка_2024.v2"}) {
    EXPECT_EQ(handler::LinkSpelling(valid), CanonicalAddress("", valid).view()) << valid;
  }
}

}  // namespace
