#include "services/handler/admin/same_origin.hpp"

#include "base/ascii.hpp"

namespace admin {
namespace {

// "https://blog.example:8443/any" -> "blog.example:8443"; "" when not an origin.
std::string_view originAuthority(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = origin.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

// A default port is often left out of one header and written in the other.
std::string_view withoutDefaultPort(std::string_view authority) {
  for (std::string_view port : {":80", ":443"}) {
    if (authority.ends_with(port)) return authority.substr(0, authority.size() - port.size());
  }
  return authority;
}

}  // namespace

bool IsSameOriginPost(std::string_view method, std::string_view origin, std::string_view referer, std::string_view host,
                      std::string_view fetchSite) {
  if (method != "POST") return true;
  if (base::ascii::equalsNoCase(fetchSite, "cross-site")) return false;
  // Older browsers and some privacy settings leave Origin out of a form post
  // but still name the page it came from.
  const std::string_view source = origin.empty() ? referer : origin;
  if (source.empty()) return true;
  const std::string_view authority = originAuthority(source);
  if (authority.empty()) return false;  // "null" and anything else unreadable
  return base::ascii::equalsNoCase(withoutDefaultPort(authority), withoutDefaultPort(host));
}

http::Handler SameOriginOnly(http::Handler page) {
  return [page = std::move(page)](http::RequestContext& ctx) -> base::Status {
    if (!IsSameOriginPost(ctx.method(), ctx.header("Origin"), ctx.header("Referer"), ctx.header("Host"),
                          ctx.header("Sec-Fetch-Site"))) {
      ctx.status(403);
      ctx.send("Forbidden", "text/plain; charset=utf-8");
      return {};
    }
    return page(ctx);
  };
}

}  // namespace admin
