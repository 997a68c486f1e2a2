// HTML entity escaping for text, RCDATA and attribute values.
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include "escaper.hpp"

namespace html::detail {
namespace {

// The replacement of `c` in text and quoted attributes, or null when it is safe.
constexpr const char* quotedEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&#34;";
    case '\'': return "&#39;";
    case '\0': return "\xEF\xBF\xBD";  // U+FFFD: a NUL must never reach the browser
    default: return nullptr;
  }
}

// An unquoted value also ends at white space, and '=' and '`' confuse old parsers.
constexpr const char* unquotedEntity(char c) {
  switch (c) {
    case ' ': return "&#32;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\f': return "&#12;";
    case '=': return "&#61;";
    case '`': return "&#96;";
    default: return quotedEntity(c);
  }
}

// Per byte and mode: the entity that replaces it, if any.
struct EntityTable {
  std::array<std::uint8_t, 256> length{};  // 0: the byte is kept
  std::array<const char*, 256> text{};
  constexpr explicit EntityTable(bool unquoted) {
    for (int c = 0; c < 256; ++c) {
      const char* e = unquoted ? unquotedEntity(static_cast<char>(c)) : quotedEntity(static_cast<char>(c));
      text[c] = e;
      length[c] = e ? static_cast<std::uint8_t>(std::char_traits<char>::length(e)) : 0;
    }
  }
};
constexpr EntityTable kQuotedTable(false);
constexpr EntityTable kUnquotedTable(true);

const EntityTable& tableFor(AttrMode mode) { return mode == AttrMode::unquoted ? kUnquotedTable : kQuotedTable; }

}  // namespace

void Sink::put(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (mode == AttrMode::none || tableFor(mode).length[b] == 0) {
    out.push_back(c);
    return;
  }
  out.append(tableFor(mode).text[b], tableFor(mode).length[b]);
}

namespace {

// The first byte at or after `p` that needs an entity, or `end`.
const char* nextSpecial(const char* p, const char* end, AttrMode mode) {
#if defined(__SSE2__)
  if (mode != AttrMode::unquoted) {
    // Sixteen bytes at a time: the six bytes that need an entity outside
    // unquoted values.
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), nul = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, gt)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq)), _mm_cmpeq_epi8(v, nul)));
      if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
  }
#endif
  const EntityTable& table = tableFor(mode);
  while (p < end && table.length[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

}  // namespace

void escapeHtml(std::string_view s, AttrMode mode, std::string& out) {
  const EntityTable& table = tableFor(mode);
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;  // start of the pending run of safe bytes
  while ((p = nextSpecial(p, end, mode)) != end) {
    const auto b = static_cast<unsigned char>(*p);
    out.append(run, static_cast<std::size_t>(p - run));
    out.append(table.text[b], table.length[b]);
    run = ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace html::detail
