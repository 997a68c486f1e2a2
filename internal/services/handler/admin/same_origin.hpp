#pragma once
#include <string>
#include <string_view>

#include "http/server.hpp"

namespace admin {

// Wraps a page that writes: a POST is refused with http::kForbidden (the
// error page of 403, before anything is read or written, no mail) when its
// Origin names another scheme, host or port than the site: the scheme is the
// one of `siteURL` (SITE_URL, so a TLS proxy in front that passes the public
// Host keeps working), host and port those of the request's Host, a port left
// out being the default one of its scheme ("null" is refused). It is refused
// too when Sec-Fetch-Site says "cross-site". Without Origin, the Referer is
// held to the same rule. Requests without any of these headers pass.
http::Handler SameOriginOnly(std::string_view siteURL, http::Handler page);

// The check itself, for tests: true when the request may go on. `siteScheme`
// is "http" or "https".
bool IsSameOriginPost(std::string_view method, std::string_view origin, std::string_view referer, std::string_view host,
                      std::string_view fetchSite, std::string_view siteScheme);

}  // namespace admin
