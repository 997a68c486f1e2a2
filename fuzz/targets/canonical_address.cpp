// Canonical addresses of pages with a parameter (route_param.hpp). The input
// is the parameter as sent, then after a newline a stored address (the
// parameter itself when there is none). Whatever the bytes: the canonical
// spelling holds only kept characters and upper-case escapes, is its own
// canonical spelling and decodes to the parameter's text; a stored address
// and its link share one canonical address, which is what isAddressOf
// compares.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/handler/route_param.hpp"

namespace {

using handler::CanonicalAddress;

constexpr std::string_view kBefore = "/article/";
constexpr std::string_view kAfter = "/feed.xml";

void Expect(bool condition) {
  if (!condition) std::abort();
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&*+,;=:@").find(c) != std::string_view::npos;
}

void CheckSpelling(std::string_view param) {
  for (std::size_t i = 0; i < param.size(); ++i) {
    if (param[i] != '%') {
      Expect(IsKept(param[i]));
      continue;
    }
    Expect(i + 2 < param.size() && IsUpperHex(param[i + 1]) && IsUpperHex(param[i + 2]));
    i += 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view raw = input.substr(0, newline);
  const std::string_view stored = newline == std::string_view::npos ? raw : input.substr(newline + 1);

  const CanonicalAddress address(kBefore, raw, kAfter);
  const std::string_view whole = address.view();
  Expect(whole.starts_with(kBefore) && whole.ends_with(kAfter) && whole.size() >= kBefore.size() + kAfter.size());
  const std::string_view param = whole.substr(kBefore.size(), whole.size() - kBefore.size() - kAfter.size());
  CheckSpelling(param);
  Expect(handler::DecodedParam(param) == address.text());

  const CanonicalAddress again(kBefore, param, kAfter);
  Expect(again.view() == whole);

  const std::string link = handler::LinkSpelling(stored);
  const CanonicalAddress ofStored(kBefore, stored, kAfter);
  const CanonicalAddress ofLink(kBefore, link, kAfter);
  Expect(ofLink.view() == ofStored.view());
  Expect(address.isAddressOf(stored) == (ofStored.view() == whole));
  Expect(address.linkTo(stored) == std::string(kBefore) + link + std::string(kAfter));
  return 0;
}
