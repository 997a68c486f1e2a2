#include "services/handler/route_param.hpp"

#include <algorithm>

#include "base/percent_decoding.hpp"

namespace handler {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The delimiters that both a path segment may hold as they are and the
// templates' URL escaping keeps.
constexpr bool isKeptDelimiter(unsigned char c) {
  return std::string_view("!$&*+,;=:@").find(c) != std::string_view::npos;
}

// What else the templates' URL escaping keeps in a path (see html escape_url).
constexpr bool isKeptInLinks(unsigned char c) { return std::string_view("%#/?[]").find(c) != std::string_view::npos; }

// Calls `emit` with each piece of `byte` in canonical spelling.
template <class Emit>
void spellCanonically(unsigned char byte, Emit& emit) {
  if (isUnreserved(byte) || isKeptDelimiter(byte)) {
    emit(static_cast<char>(byte));
    return;
  }
  emit('%');
  emit(kHex[byte >> 4]);
  emit(kHex[byte & 15]);
}

// Calls `emit` with each character of the canonical spelling of `raw`.
template <class Emit>
void canonical(std::string_view raw, Emit& emit) {
  auto respell = [&emit](char byte) { spellCanonically(static_cast<unsigned char>(byte), emit); };
  base::percentDecodeLeniently(raw, respell);
}

}  // namespace

std::string DecodedParam(std::string_view raw) { return base::percentDecodedLeniently(raw); }

std::string LinkSpelling(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (const char ch : stored) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || isKeptDelimiter(c) || isKeptInLinks(c)) {
      out.push_back(ch);
      continue;
    }
    out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

CanonicalAddress::CanonicalAddress(std::string_view before, std::string_view raw, std::string_view after)
    : before_(before), raw_(raw), after_(after) {
  std::size_t size = before.size() + after.size();
  auto count = [&size](char) { ++size; };
  canonical(raw, count);

  char* out = inline_;
  if (size > kInline) {
    heap_.resize(size);
    out = heap_.data();
  }
  char* at = std::copy(before.begin(), before.end(), out);
  auto write = [&at](char c) { *at++ = c; };
  canonical(raw, write);
  std::copy(after.begin(), after.end(), at);
  view_ = std::string_view(out, size);
}

std::string CanonicalAddress::linkTo(std::string_view stored) const {
  std::string link(before_);
  link.append(LinkSpelling(stored)).append(after_);
  return link;
}

// The link of `stored` decodes to what `stored` decodes to (the link only
// escapes bytes that are not "%"), so comparing decoded forms is enough.
bool CanonicalAddress::isAddressOf(std::string_view stored) const { return DecodedParam(stored) == text(); }

}  // namespace handler
