/*
 * Feeds whole SQL scripts to mysql::splitStatements and compares the pieces with a table of
 * expected statements. The expected pieces carry no closing semicolon or surrounding white space,
 * and stretches holding nothing but comments yield no piece.
 */
#include "mysql/script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::string script;
  std::vector<std::string> statements;
};

class SplitStatements : public testing::TestWithParam<Case> {};

TEST_P(SplitStatements, CutsAtSemicolonsOutsideQuotesAndComments) {
  const Case& c = GetParam();
  const auto got = mysql::splitStatements(c.script);
  // Each piece is turned into a std::string so that the comparison is by text.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.statements);
}

// A backslash keeps a single-quoted string open but means nothing inside backticks, so the
// backtick case is cut right after its second backtick. Comments within a statement stay in its
// text. The lambda makes each case's name the test's suffix, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitStatements,
    testing::Values(
        Case{"Empty", "", {}}, Case{"OnlyComments", "-- a file head\n/* block; */\n# hash; comment\n;\n", {}},
        Case{"TwoStatements",
             "CREATE TABLE a (x INT);\n\nINSERT INTO a VALUES (1);",
             {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"}},
        Case{"LastWithoutSemicolon", "SELECT 1;\n  SELECT 2  \n", {"SELECT 1", "SELECT 2"}},
        Case{"SemicolonsInQuotes",
             "INSERT INTO t VALUES ('a;b', \"c;d\", `e;f`);",
             {"INSERT INTO t VALUES ('a;b', \"c;d\", `e;f`)"}},
        Case{"EscapedAndDoubledQuotes",
             "SELECT 'it\\'s; ok', 'a''b;c';SELECT 2",
             {"SELECT 'it\\'s; ok', 'a''b;c'", "SELECT 2"}},
        Case{"BacktickHasNoEscape", "SELECT `a\\`;SELECT 2", {"SELECT `a\\`", "SELECT 2"}},
        Case{"SemicolonsInComments",
             "SELECT 1 -- one; two\n;SELECT /* ; */ 2; # three;\n",
             {"SELECT 1 -- one; two", "SELECT /* ; */ 2"}},
        Case{"DashWithoutSpaceIsMinus", "SELECT 3--1;SELECT 4", {"SELECT 3--1", "SELECT 4"}},
        Case{"UnclosedQuoteKeepsTheRest", "SELECT 1; SELECT 'open; SELECT 2", {"SELECT 1", "SELECT 'open; SELECT 2"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
