/*
 * Pins how a URL becomes absolute: a path is joined to the site address and percent-encoded, a web
 * address stays as it is, and another scheme gives empty text. One table feeds a single loop, so a
 * new case is one more row.
 */
#include "mapper/head.hpp"

#include <gtest/gtest.h>

#include <string>

#include "services/env/settings.hpp"

namespace {

TEST(AbsoluteURL, PathsJoinTheSiteWebAddressesStayOtherSchemesGoNowhere) {
  struct Case {
    const char* url;
    const char* absolute;
  };
  // The colon alone decides nothing: javascript: is dropped in either letter case, while /a/b:c
  // starts with a slash and stays a path.
  const Case cases[] = {
      {"/img/a.svg", "https://blog.example.org/img/a.svg"},
      {"img/a.svg", "https://blog.example.org/img/a.svg"},
      {"/img/обложка 1.png", "https://blog.example.org/img/%D0%BE%D0%B1%D0%BB%D0%BE%D0%B6%D0%BA%D0%B0%201.png"},
      {"https://cdn.example.org/x.png", "https://cdn.example.org/x.png"},
      {"http://cdn.example.org/x.png", "http://cdn.example.org/x.png"},
      {"javascript:alert(1)", ""},
      {"JavaScript:alert(1)", ""},
      {"data:image/png;base64,AAAA", ""},
      {"mailto:owner@example.org", ""},
      {"/a/b:c", "https://blog.example.org/a/b:c"},
      {"", ""},
  };
  const env::Settings env{.SiteURL = "https://blog.example.org"};
  for (const Case& c : cases) EXPECT_EQ(mapper::AbsoluteURL(env, c.url), c.absolute) << c.url;
}

}  // namespace
