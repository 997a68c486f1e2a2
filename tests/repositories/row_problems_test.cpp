/*
 * Feeds pairs of nullable cells to RowProblems and checks both the value each is read as and the
 * note it leaves, since a bad cell gives a fallback instead of an error.
 */
#include "repositories/row_problems.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(RowProblems, EveryOddCellIsReadAsSomethingAndNoted) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> isActive;
    std::string readTitle;
    bool readFlag;
    std::string notes;
  };
  const Case cases[] = {
      {"Заголовок", "1", "Заголовок", true, ""},
      {"", "0", "", false, ""},
      {std::nullopt, "1", "", true, "title пусто (NULL)"},
      {"T", "2", "T", false, "is_active = «2», а нужно 0 или 1"},
      {"T", "", "T", false, "is_active = «», а нужно 0 или 1"},
      {"T", " 1", "T", false, "is_active = « 1», а нужно 0 или 1"},
      {std::nullopt, std::nullopt, "", false, "title пусто (NULL); is_active пусто (NULL), а нужно 0 или 1"},
  };
  for (const Case& c : cases) {
    // A new object per case, because notes pile up: with both cells NULL, the title's note comes
    // first and "; " joins the flag's.
    repositories::RowProblems problems;
    EXPECT_EQ(problems.Text(c.title, "title"), c.readTitle) << c.notes;
    EXPECT_EQ(problems.Flag(c.isActive, "is_active"), c.readFlag) << c.notes;
    EXPECT_EQ(problems.Notes(), c.notes);
    EXPECT_EQ(problems.Empty(), c.notes.empty()) << c.notes;
  }
}

}  // namespace
