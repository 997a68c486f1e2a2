/*
 * Turns odd cells into usable values and gathers the complaints about them in one string.
 */
#include "repositories/row_problems.hpp"

namespace repositories {

std::string RowProblems::Text(std::optional<std::string> cell, std::string_view column) {
  if (cell) return std::move(*cell);
  note(std::string(column) + " пусто (NULL)");
  return {};
}

// An empty optional equals neither text, so NULL falls through to the note, as "2" does; both give
// false.
bool RowProblems::Flag(const std::optional<std::string>& cell, std::string_view column) {
  if (cell == "1") return true;
  if (cell == "0") return false;
  note(std::string(column) + (cell ? " = «" + *cell + "»" : std::string(" пусто (NULL)")) + ", а нужно 0 или 1");
  return false;
}

void RowProblems::note(std::string text) {
  if (!notes_.empty()) notes_ += "; ";
  notes_ += text;
}

}  // namespace repositories
