/*
 * Runs a table of request headers through admin::IsSameOriginPost and compares the verdict with
 * the one each row expects. A row gives the method, the Origin, Referer, Host and Sec-Fetch-Site
 * values and the scheme of the site, with "" for a header that was not sent. The rows share no
 * state, so their order is free and a new case is one more row.
 */
#include "services/handler/admin/same_origin.hpp"

#include <gtest/gtest.h>

namespace {

// The strings stand in the order of the call's arguments. siteScheme comes last, after the
// verdict, so that rows for an http site can leave it out and get the default.
struct Case {
  const char* name;
  const char* method;
  // "null" here is the literal text browsers send for an opaque origin. It is refused, while ""
  // hands the decision to the Referer.
  const char* origin;
  const char* referer;
  const char* host;
  // "cross-site" refuses a POST that has neither Origin nor Referer, which would pass without this
  // header.
  const char* fetchSite;
  bool allowed;
  const char* siteScheme = "http";  // of SITE_URL
};

const Case kCases[] = {
    {"same host and port", "POST", "http://blog.example:8080", "", "blog.example:8080", "", true},
    {"other host", "POST", "http://evil.example:8080", "", "blog.example:8080", "", false},
    {"other port", "POST", "http://blog.example:8081", "", "blog.example:8080", "", false},
    {"no port against a port", "POST", "http://blog.example", "", "blog.example:8080", "", false},
    {"https origin on an http site", "POST", "https://blog.example:8080", "", "blog.example:8080", "", false},
    {"default :80 in Host only", "POST", "http://blog.example", "", "blog.example:80", "", true},
    {"default :80 in Origin only", "POST", "http://blog.example:80", "", "blog.example", "", true},
    {"default :443 in Host only", "POST", "https://blog.example", "", "blog.example:443", "", true, "https"},
    {"default :443 in Origin only", "POST", "https://blog.example:443", "", "blog.example", "", true, "https"},
    {"https site behind a proxy passing the Host", "POST", "https://blog.example", "", "blog.example", "", true,
     "https"},
    {"http origin on an https site", "POST", "http://blog.example", "", "blog.example", "", false, "https"},
    {"http origin at :443 on an https site", "POST", "http://blog.example:443", "", "blog.example", "", false, "https"},
    {":443 is not the default of http", "POST", "http://blog.example:443", "", "blog.example", "", false},
    {":443 in Host only, http", "POST", "http://blog.example", "", "blog.example:443", "", false},
    {":80 is not the default of https", "POST", "https://blog.example:80", "", "blog.example", "", false, "https"},
    {"letter case of the scheme", "POST", "HTTP://blog.example:8080", "", "blog.example:8080", "", true},
    {"other scheme", "POST", "ftp://blog.example:8080", "", "blog.example:8080", "", false},
    {"IPv6 host and port", "POST", "http://[::1]:8080", "", "[::1]:8080", "", true},
    {"IPv6 default port", "POST", "http://[::1]", "", "[::1]:80", "", true},
    {"IPv6 other port", "POST", "http://[::1]:8081", "", "[::1]:8080", "", false},
    {"no Origin, https Referer on an http site", "POST", "", "https://blog.example:8080/admin", "blog.example:8080", "",
     false},
    {"a port merely ending in 80", "POST", "http://blog.example:8080", "", "blog.example", "", false},
    {"letter case of the host", "POST", "http://Blog.EXAMPLE:8080", "", "blog.example:8080", "", true},
    {"null origin", "POST", "null", "", "blog.example:8080", "", false},
    {"unreadable origin", "POST", "blog.example:8080", "", "blog.example:8080", "", false},
    {"no Origin: the Referer decides", "POST", "", "http://blog.example:8080/admin/tags", "blog.example:8080", "",
     true},
    {"no Origin, foreign Referer", "POST", "", "http://evil.example/page", "blog.example:8080", "", false},
    {"Origin wins over Referer", "POST", "http://evil.example", "http://blog.example:8080/", "blog.example:8080", "",
     false},
    {"no Origin, no Referer", "POST", "", "", "blog.example:8080", "", true},
    {"Sec-Fetch-Site cross-site", "POST", "", "", "blog.example:8080", "cross-site", false},
    {"Sec-Fetch-Site in capitals", "POST", "", "", "blog.example:8080", "Cross-Site", false},
    {"Sec-Fetch-Site same-origin", "POST", "http://blog.example:8080", "", "blog.example:8080", "same-origin", true},
    {"Sec-Fetch-Site same-site, other origin", "POST", "http://www.blog.example", "", "blog.example", "same-site",
     false},
    {"GET is never checked", "GET", "http://evil.example", "", "blog.example:8080", "cross-site", true},
};

// EXPECT rather than ASSERT lets the rows after a failing one still run, and the row's name tells
// which one failed.
TEST(SameOrigin, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(admin::IsSameOriginPost(c.method, c.origin, c.referer, c.host, c.fetchSite, c.siteScheme), c.allowed)
        << c.name;
  }
}

}  // namespace
