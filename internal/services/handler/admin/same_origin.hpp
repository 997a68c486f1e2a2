#pragma once
#include "http/server.hpp"

namespace admin {

// Wraps a page that writes: a POST is refused with 403 "Forbidden" (plain
// text, before anything is read or written, no error page, no mail) when its
// Origin names another host and port than the request's Host (the scheme is
// not compared, so a TLS proxy in front keeps working; "null" is refused), or
// when Sec-Fetch-Site says "cross-site". Without Origin, the Referer is held
// to the same rule. Requests without any of these headers pass.
http::Handler SameOriginOnly(http::Handler page);

// The check itself, for tests: true when the request may go on.
bool IsSameOriginPost(std::string_view method, std::string_view origin, std::string_view referer, std::string_view host,
                      std::string_view fetchSite);

}  // namespace admin
