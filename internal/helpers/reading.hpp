#pragma once
// What the article page says about an article's body beyond showing it: how
// long it takes to read and a body whose code blocks the keyboard can reach.
// Pure functions over the stored HTML, safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace helpers {

// Words a reader gets through in a minute.
inline constexpr std::int64_t kWordsPerMinute = 180;

// The words of `html`'s text: runs of characters between white space, outside
// tags, holding at least one letter or digit (a lone dash is not a word).
std::int64_t CountWords(std::string_view html);

// Words ÷ kWordsPerMinute, rounded to the nearest minute and never below one.
std::int64_t ReadingMinutes(std::string_view html);

// "1 минута чтения", "3 минуты чтения", "11 минут чтения".
std::string FormatReadingTime(std::int64_t minutes);

// The Russian word form that follows `n`: `one` (1, 21, 101), `few` (2-4,
// 22-24) or `many` (0, 5-20, 11-14 of every hundred).
std::string_view RussianPlural(std::int64_t n, std::string_view one, std::string_view few, std::string_view many);

// `html` with tabindex="0" on every <pre> start tag that has no tabindex yet:
// a code block wider than the screen scrolls, and a region that scrolls must
// be reachable without a mouse.
std::string FocusableCodeBlocks(std::string_view html);

}  // namespace helpers
