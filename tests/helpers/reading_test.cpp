/*
 * Checks the helpers that prepare an article for reading: counting words in HTML, turning the
 * count into minutes and a Russian phrase, making code blocks focusable, and printing dates for
 * machines. The words function builds bodies of a known length for the minutes test.
 */
#include "helpers/reading.hpp"

#include <gtest/gtest.h>

#include <string>

#include "helpers/datetime.hpp"

namespace {

// The space after each word is what keeps them apart in the count.
std::string words(int n) {
  std::string out = "<p>";
  for (int i = 0; i < n; ++i) out += "слово ";
  return out + "</p>";
}

TEST(ReadingTime, WordsOutsideTagsCount) {
  EXPECT_EQ(helpers::CountWords("<p>Два слова</p>"), 2);
  // Attribute values do not count and neither does ":=", which has no letter or digit: the words
  // are "один", "x" and "1".
  EXPECT_EQ(helpers::CountWords("<p class=\"a b c\">один</p><pre><code>x := 1</code></pre>"), 3);
  EXPECT_EQ(helpers::CountWords("<p>тире — не слово «так»</p>"), 4);
  // A tag separates words even with no space around it.
  EXPECT_EQ(helpers::CountWords("<p>a</p><p>b</p>"), 2);
  EXPECT_EQ(helpers::CountWords(""), 0);
}

TEST(ReadingTime, MinutesRoundAndNeverDropBelowOne) {
  const struct {
    int words;
    // The table fits 180 words a minute, rounded to the nearest: 269 / 180 is 1.49 and gives 1,
    // 270 / 180 is 1.5 and gives 2. An empty text still takes 1.
    std::int64_t minutes;
  } cases[] = {{0, 1}, {10, 1}, {269, 1}, {270, 2}, {360, 2}, {900, 5}, {1980, 11}};
  for (const auto& c : cases) EXPECT_EQ(helpers::ReadingMinutes(words(c.words)), c.minutes) << c.words;
}

TEST(ReadingTime, RussianPluralForms) {
  // The last digit picks the form, except for 11 to 14: 21 takes the singular, but 11 and 111 take
  // the same form as 5.
  const struct {
    std::int64_t minutes;
    const char* text;
  } cases[] = {{1, "1 минута чтения"},   {2, "2 минуты чтения"},   {4, "4 минуты чтения"},
               {5, "5 минут чтения"},    {11, "11 минут чтения"},  {12, "12 минут чтения"},
               {21, "21 минута чтения"}, {22, "22 минуты чтения"}, {111, "111 минут чтения"}};
  for (const auto& c : cases) EXPECT_EQ(helpers::FormatReadingTime(c.minutes), c.text);
  EXPECT_EQ(helpers::RussianPlural(0, "статья", "статьи", "статей"), "статей");
}

TEST(CodeBlocks, EveryPreGetsATabStopOnce) {
  // A pre that already has a tabindex keeps it, so a second pass adds nothing. Longer tag names
  // and a tag that never closes are left alone.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<pre><code>x</code></pre>", "<pre tabindex=\"0\"><code>x</code></pre>"},
      {"<PRE class=\"go\">x</PRE><pre>y</pre>", "<PRE tabindex=\"0\" class=\"go\">x</PRE><pre tabindex=\"0\">y</pre>"},
      {"<pre tabindex=\"-1\">x</pre>", "<pre tabindex=\"-1\">x</pre>"},
      {"<p>preface</p><prefix>", "<p>preface</p><prefix>"},
      {"<pre", "<pre"},
      {"no markup", "no markup"},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::FocusableCodeBlocks(c.in), c.out) << c.in;
}

TEST(MachineDates, IsoAndRfc822) {
  auto d = helpers::ParseDateTime("2022-05-01 09:03:07.5");
  ASSERT_TRUE(d);
  // The half second is dropped and the stored time is labelled as UTC without any shift.
  EXPECT_EQ(helpers::FormatDateISO(*d), "2022-05-01T09:03:07Z");
  EXPECT_EQ(helpers::FormatDateRFC822(*d), "Sun, 01 May 2022 09:03:07 +0000");
  auto leap = helpers::ParseDateTime("2024-02-29 23:59:59");
  ASSERT_TRUE(leap);
  EXPECT_EQ(helpers::FormatDateRFC822(*leap), "Thu, 29 Feb 2024 23:59:59 +0000");
}

}  // namespace
