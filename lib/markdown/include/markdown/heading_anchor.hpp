#pragma once
// Ids for headings, so that a reader can link to a section.
//
// An id is the heading's text in lower case with Russian letters written in
// Latin ("Сборка и запуск" → "sborka-i-zapusk"), ASCII letters and digits
// kept, and every other run of characters one hyphen, with none at either
// end. Text with nothing left ("…", "数据") becomes "section". Ids are unique
// within one document: the second "Итоги" is "itogi-2".

#include <string>
#include <string_view>
#include <unordered_map>

namespace markdown {

// The id of a heading whose text is `text` (UTF-8), before deduplication.
std::string headingSlug(std::string_view text);

// Hands out unique ids for the headings of one document, in order.
class HeadingAnchors {
 public:
  std::string idFor(std::string_view text);

 private:
  // Every id handed out, with the number its next repetition tries.
  std::unordered_map<std::string, int> nextNumber_;
};

}  // namespace markdown
