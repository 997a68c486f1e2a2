#pragma once
// Reading the cells of an article row that an older database may hold in a
// form this server does not write: a NULL where a value is needed, an
// is_active other than 0 and 1. Each read gives a usable value and notes, in
// Russian, what was wrong, so that a list can leave the row out (public
// pages) or show it marked as broken (the admin's list) instead of failing.
// Not thread-safe; one per row.

#include <optional>
#include <string>
#include <string_view>

namespace repositories {

class RowProblems {
 public:
  // The cell's text; "" and a note when it is NULL.
  std::string Text(std::optional<std::string> cell, std::string_view column);
  // 1 is true, 0 false; anything else is false (a draft) and a note.
  bool Flag(const std::optional<std::string>& cell, std::string_view column);

  bool Empty() const { return notes_.empty(); }
  // The notes joined by "; ", e.g. "is_active = «2», а нужно 0 или 1".
  const std::string& Notes() const { return notes_; }

 private:
  void note(std::string text);

  std::string notes_;
};

}  // namespace repositories
