#include "helpers/reading.hpp"

#include <string>

#include "validate/plural.hpp"

namespace helpers {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

// Whether the character that byte `c` starts counts towards a word. Letters
// beyond ASCII count (the text is Russian); sequences starting with 0xE2
// (U+2000..U+2FFF: dashes, quotes, arrows) do not, nor do a continuation
// byte's, which belongs to a character already judged.
bool startsWordCharacter(unsigned char c) {
  if (c >= 0x80) return c >= 0xC0 && c != 0xE2;
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

bool isPreStart(std::string_view html, std::size_t at) {
  if (html.size() < at + 4 || html[at] != '<') return false;
  if ((html[at + 1] | 0x20) != 'p' || (html[at + 2] | 0x20) != 'r' || (html[at + 3] | 0x20) != 'e') return false;
  if (html.size() == at + 4) return false;
  const char after = html[at + 4];
  return after == '>' || isAsciiSpace(after) || after == '/';
}

bool hasTabindex(std::string_view tag) {
  std::string lower(tag);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.find("tabindex") != std::string::npos;
}

}  // namespace

std::int64_t CountWords(std::string_view html) {
  std::int64_t words = 0;
  bool inTag = false, inWord = false, wordHasLetter = false;
  auto endWord = [&] {
    if (inWord && wordHasLetter) ++words;
    inWord = wordHasLetter = false;
  };
  for (const char c : html) {
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      // Tags separate words only where the markup puts a line or block
      // between them; inline tags sit inside words rarely enough to ignore.
      endWord();
      inTag = true;
      continue;
    }
    if (isAsciiSpace(c)) {
      endWord();
      continue;
    }
    inWord = true;
    wordHasLetter = wordHasLetter || startsWordCharacter(static_cast<unsigned char>(c));
  }
  endWord();
  return words;
}

std::int64_t ReadingMinutes(std::string_view html) {
  const std::int64_t minutes = (CountWords(html) + kWordsPerMinute / 2) / kWordsPerMinute;
  return minutes < 1 ? 1 : minutes;
}

std::string_view RussianPlural(std::int64_t n, std::string_view one, std::string_view few, std::string_view many) {
  switch (validate::eastSlavicCardinal(std::to_string(n < 0 ? -n : n))) {
    case validate::PluralCategory::One: return one;
    case validate::PluralCategory::Few: return few;
    default: return many;
  }
}

std::string FormatReadingTime(std::int64_t minutes) {
  std::string out = std::to_string(minutes);
  out.append(" ").append(RussianPlural(minutes, "минута", "минуты", "минут")).append(" чтения");
  return out;
}

std::string FocusableCodeBlocks(std::string_view html) {
  std::string out;
  out.reserve(html.size() + 64);
  std::size_t copied = 0;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (!isPreStart(html, at)) continue;
    const std::size_t close = html.find('>', at);
    if (close == std::string_view::npos) break;
    if (hasTabindex(html.substr(at, close - at))) continue;
    out.append(html.substr(copied, at + 4 - copied));
    out.append(" tabindex=\"0\"");
    copied = at + 4;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace helpers
