#include "services/handler/admin/same_origin.hpp"

#include "base/ascii.hpp"
#include "http/http_error.hpp"

namespace admin {
namespace {

// What two origins must share, the port always written out.
struct OriginParts {
  std::string_view scheme;
  std::string_view host;
  std::string_view port;
};

// The port a URL of `scheme` means when it names none; "" for a scheme
// without one, which then matches only a port left out on both sides.
std::string_view defaultPort(std::string_view scheme) {
  if (base::ascii::equalsNoCase(scheme, "http")) return "80";
  if (base::ascii::equalsNoCase(scheme, "https")) return "443";
  return {};
}

// "blog.example:8443", "[::1]:8080", "blog.example" (the port of `scheme`).
OriginParts splitAuthority(std::string_view scheme, std::string_view authority) {
  // The colons of an IPv6 literal are not a port's.
  const auto bracket = authority.starts_with('[') ? authority.find(']') : 0;
  const auto colon = bracket == std::string_view::npos ? std::string_view::npos : authority.find(':', bracket);
  if (colon == std::string_view::npos) return {scheme, authority, defaultPort(scheme)};
  return {scheme, authority.substr(0, colon), authority.substr(colon + 1)};
}

// "https://blog.example:8443/any" -> https, blog.example, 8443; no host when
// the text is not an origin or a URL.
OriginParts originParts(std::string_view origin) {
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string_view scheme = origin.substr(0, separator);
  std::string_view rest = origin.substr(separator + 3);
  return splitAuthority(scheme, rest.substr(0, rest.find('/')));
}

}  // namespace

bool IsSameOriginPost(std::string_view method, std::string_view origin, std::string_view referer, std::string_view host,
                      std::string_view fetchSite, std::string_view siteScheme) {
  if (method != "POST") return true;
  if (base::ascii::equalsNoCase(fetchSite, "cross-site")) return false;
  // Older browsers and some privacy settings leave Origin out of a form post
  // but still name the page it came from.
  const std::string_view source = origin.empty() ? referer : origin;
  if (source.empty()) return true;
  const OriginParts from = originParts(source);
  if (from.host.empty()) return false;  // "null" and anything else unreadable
  const OriginParts site = splitAuthority(siteScheme, host);
  return base::ascii::equalsNoCase(from.scheme, site.scheme) && base::ascii::equalsNoCase(from.host, site.host) &&
         from.port == site.port;
}

http::Handler SameOriginOnly(std::string_view siteURL, http::Handler page) {
  const auto separator = siteURL.find("://");
  std::string scheme(separator == std::string_view::npos ? "http" : siteURL.substr(0, separator));
  return [page = std::move(page), scheme = std::move(scheme)](http::RequestContext& ctx) -> base::Status {
    if (!IsSameOriginPost(ctx.method(), ctx.header("Origin"), ctx.header("Referer"), ctx.header("Host"),
                          ctx.header("Sec-Fetch-Site"), scheme)) {
      return base::fail(http::kForbidden);
    }
    return page(ctx);
  };
}

}  // namespace admin
