#pragma once
// Which address a request comes from when proxies of the site stand in
// front of it. A proxy the site trusts appends the address it was reached
// from to X-Forwarded-For; everything to the left of that was written by
// whoever sent the request and proves nothing. So the client is the last hop
// that is not a trusted proxy, read from right to left, and only when the
// peer itself is one: from anybody else the header is ignored.

#include <string>
#include <string_view>
#include <vector>

namespace http::detail {

// An IP address in the one spelling inet_ntop gives ("::1", "192.0.2.7");
// "" when `text` is no address.
std::string canonicalAddress(std::string_view text);

class TrustedProxies {
 public:
  // Texts that are no addresses are left out.
  explicit TrustedProxies(const std::vector<std::string>& addresses);

  bool empty() const { return addresses_.empty(); }
  // `address` in canonical spelling.
  bool contains(std::string_view address) const;

  // The client's address for a request from `peer` (canonical) carrying
  // `forwardedFor` (every X-Forwarded-For value in order, joined by commas;
  // "" when there is none). When every hop is a trusted proxy, the first
  // one; when the hop to be taken is no address, the peer.
  std::string clientOf(std::string_view peer, std::string_view forwardedFor) const;

 private:
  std::vector<std::string> addresses_;
};

}  // namespace http::detail
