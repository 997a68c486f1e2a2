/*
 * Checks migration names and compares the folder's list with the recorded one, as plain set
 * operations on strings.
 */
#include "services/migrate/plan.hpp"

#include <algorithm>
#include <iterator>

namespace migrate {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

}  // namespace

bool IsMigrationName(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".sql";
  // The shortest name that passes has ten characters, such as "0001-a.sql". Checking the size
  // first keeps the accesses to the first five characters in range.
  if (fileName.size() < 4 + 1 + 1 + kSuffix.size() || !fileName.ends_with(kSuffix)) return false;
  if (!std::all_of(fileName.begin(), fileName.begin() + 4, isDigit) || fileName[4] != '-') return false;
  // For "0001-schema.sql", 15 characters long, this takes 6 from position 5: "schema".
  const std::string_view name = fileName.substr(5, fileName.size() - 5 - kSuffix.size());
  return std::all_of(name.begin(), name.end(), isNameChar);
}

std::vector<std::string> Pending(std::vector<std::string> files, const std::set<std::string>& applied) {
  std::erase_if(files, [&](const std::string& name) { return applied.contains(name); });
  std::sort(files.begin(), files.end());
  // unique drops only neighbouring duplicates, so the sort must come first.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::vector<std::string> Unknown(const std::vector<std::string>& files, const std::set<std::string>& applied) {
  // set_difference needs both sides sorted alike, which the two sets guarantee.
  const std::set<std::string> known(files.begin(), files.end());
  std::vector<std::string> unknown;
  std::set_difference(applied.begin(), applied.end(), known.begin(), known.end(), std::back_inserter(unknown));
  return unknown;
}

}  // namespace migrate
