#include "markdown/heading_anchor.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"

namespace markdown {
namespace {

// Lower-case Russian letters а…я in alphabet order, then ё.
constexpr std::array<std::string_view, 32> kCyrillic{"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
                                                     "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                                                     "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};
constexpr std::string_view kYo = "yo";
constexpr std::string_view kFallback = "section";

bool isRussian(char32_t code) { return (code >= U'а' && code <= U'я') || code == U'ё'; }

bool isAsciiWordCharacter(char32_t code) { return code < 0x80 && base::ascii::isAlnum(static_cast<char>(code)); }

// The Latin spelling of a lower-case Russian letter; empty for the hard and
// soft signs, which are silent.
std::string_view russianInLatin(char32_t code) { return code == U'ё' ? kYo : kCyrillic[code - U'а']; }

}  // namespace

std::string headingSlug(std::string_view text) {
  std::string slug;
  bool pendingHyphen = false;
  while (!text.empty()) {
    auto decoded = base::decodeUtf8(text);
    text.remove_prefix(decoded ? decoded->length : 1);
    const char32_t code = decoded ? base::lowerCase(decoded->code) : U'?';
    std::string spelling;
    if (isAsciiWordCharacter(code)) {
      spelling = static_cast<char>(code);
    } else if (isRussian(code)) {
      spelling = russianInLatin(code);
    } else {
      pendingHyphen = !slug.empty();
      continue;
    }
    if (spelling.empty()) continue;
    if (pendingHyphen) slug += '-';
    pendingHyphen = false;
    slug += spelling;
  }
  return slug.empty() ? std::string(kFallback) : slug;
}

std::string HeadingAnchors::idFor(std::string_view text) {
  std::string id = headingSlug(text);
  auto [entry, fresh] = nextNumber_.try_emplace(id, 2);
  if (fresh) return id;
  // "itogi-2" may itself be another heading's own slug: step on until free.
  // (References into the map survive its growth; iterators would not.)
  int& next = entry->second;
  for (;;) {
    std::string candidate = id + "-" + std::to_string(next++);
    if (nextNumber_.try_emplace(candidate, 2).second) return candidate;
  }
}

}  // namespace markdown
