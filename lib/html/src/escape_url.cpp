// URL filtering and percent-encoding.
#include <array>
#include <cstdint>
#include <string>

#include "base/ascii.hpp"
#include "escaper.hpp"

namespace html::detail {
namespace {

constexpr bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Characters with a meaning in a URL, kept as they are outside the query so
// that a printed path or whole address still works.
constexpr bool isReserved(char c) {
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']': return true;
    default: return false;
  }
}

// Per byte: kept as it is anywhere, kept outside the query, or encoded. The
// loop below skips runs of kept bytes with one table look-up per byte.
enum class UrlByte : std::uint8_t { unreserved, reserved, encoded };

struct UrlByteTable {
  std::array<UrlByte, 256> kind{};
  constexpr UrlByteTable() {
    for (int c = 0; c < 256; ++c) {
      const char ch = static_cast<char>(c);
      kind[c] = isUnreserved(ch)                ? UrlByte::unreserved
                : (isReserved(ch) || ch == '%') ? UrlByte::reserved
                                                : UrlByte::encoded;
    }
  }
};
constexpr UrlByteTable kUrlBytes;

}  // namespace

// Anything that names a scheme must name one of the few that cannot run
// code; everything else (javascript:, data:, vbscript:, " javascript:",
// "java\tscript:") is refused. A colon after a '/' is part of a relative path.
bool isSafeUrl(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;
  return base::ascii::equalsNoCase(scheme, "http") || base::ascii::equalsNoCase(scheme, "https") ||
         base::ascii::equalsNoCase(scheme, "mailto");
}

void escapeUrl(std::string_view s, UrlPlace place, Sink& sink) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string& out = sink.out;
  std::size_t run = 0;  // start of the pending run of bytes kept as they are
  const auto flush = [&](std::size_t to) { out.append(s.data() + run, to - run); };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const UrlByte kind = kUrlBytes.kind[static_cast<unsigned char>(c)];
    if (kind == UrlByte::unreserved) continue;
    if (kind == UrlByte::reserved && place != UrlPlace::query && (c != ',' || place != UrlPlace::srcsetPath)) {
      // Of the kept bytes only '&' (and '=' unquoted) mean something to HTML.
      if (sink.mode == AttrMode::none || (c != '&' && (c != '=' || sink.mode != AttrMode::unquoted))) continue;
      flush(i);
      sink.put(c);
      run = i + 1;
      continue;
    }
    flush(i);
    const auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
    run = i + 1;
  }
  flush(s.size());
}

}  // namespace html::detail
