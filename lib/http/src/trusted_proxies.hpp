#pragma once
// Which address a request comes from when proxies of the site stand in
// front of it. A proxy the site trusts appends the address it was reached
// from to X-Forwarded-For; everything to the left of that was written by
// whoever sent the request and proves nothing. So the client is the last hop
// that is not a trusted proxy, read from right to left, and only when the
// peer itself is one: from anybody else the header is ignored. A proxy is
// named by its address or by a range of them ("10.0.0.0/8", "fd00::/8").

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace http::detail {

// An IP address in the one spelling inet_ntop gives ("::1", "192.0.2.7");
// "" when `text` is no address.
std::string canonicalAddress(std::string_view text);

// Whether `text` is an address or a range (address/prefix length).
bool isAddressOrRange(std::string_view text);

class TrustedProxies {
 public:
  // Texts that are neither addresses nor ranges are left out.
  explicit TrustedProxies(const std::vector<std::string>& addresses);

  bool empty() const { return ranges_.empty(); }
  // `address` in canonical spelling.
  bool contains(std::string_view address) const;

  // The client's address for a request from `peer` (canonical) carrying
  // `forwardedFor` (every X-Forwarded-For value in order, joined by commas;
  // "" when there is none). When every hop is a trusted proxy, the first
  // one; when the hop to be taken is no address, the peer.
  std::string clientOf(std::string_view peer, std::string_view forwardedFor) const;

 private:
  // An address and how many of its leading bits a member shares with it.
  struct Range {
    int family;
    std::array<unsigned char, 16> bytes;
    unsigned prefix;
  };
  std::vector<Range> ranges_;
};

}  // namespace http::detail
