// Schema migrations: which files are pending, and applying them to a real
// MariaDB (label "db"): a fresh database, a site made before migrations
// existed, a database at the first migration with the demo content, and a
// file that fails half-way.

#include "services/migrate/migrate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../repositories/test_database.hpp"
#include "mysql/error.hpp"
#include "mysql/rows.hpp"
#include "mysql/script.hpp"
#include "services/migrate/plan.hpp"

namespace {

namespace fs = std::filesystem;
using repositories_test::migrations_dir;
using repositories_test::test_database;

TEST(MigrationPlan, NamesAreFourDigitsADashANameAndSql) {
  // The part after the dash may mix letters of either case, digits, dashes and underscores.
  for (const char* good : {"0001-schema.sql", "0042-media_table.sql", "9999-A-b_9.sql"}) {
    EXPECT_TRUE(migrate::IsMigrationName(good)) << good;
  }
  // Each name breaks one rule: three digits, no dash, an empty name, upper-case SQL, a space, a
  // letter outside ASCII, letters for the number, and text after .sql.
  for (const char* bad : {"001-schema.sql", "0001schema.sql", "0001-.sql", "0001-schema.SQL", "0001-sch ema.sql",
                          "0001-schéma.sql", "abcd-schema.sql", "0001-schema.sql.bak"}) {
    EXPECT_FALSE(migrate::IsMigrationName(bad)) << bad;
  }
}

TEST(MigrationPlan, EveryUnrecordedFileRunsInNameOrderWhateverItsNumber) {
  // Files from other ranges land late: 0011 arrives after 0021 was applied.
  const std::vector<std::string> files{"0021-readers.sql", "0002-url.sql", "0011-media.sql", "0001-schema.sql",
                                       "0031-writing.sql"};
  // What is pending is decided file by file, not by the highest number recorded: 0011 is due
  // although 0021 is done. The recorded 0005-gone.sql has no file and is passed over here;
  // reporting it is the work of Unknown.
  EXPECT_EQ(migrate::Pending(files, {"0001-schema.sql", "0002-url.sql", "0021-readers.sql", "0005-gone.sql"}),
            (std::vector<std::string>{"0011-media.sql", "0031-writing.sql"}));
  EXPECT_EQ(migrate::Pending(files, {}), (std::vector<std::string>{"0001-schema.sql", "0002-url.sql", "0011-media.sql",
                                                                   "0021-readers.sql", "0031-writing.sql"}));
}

// The mirror of Pending: recorded names minus files, where Pending takes files minus recorded
// names. A file not yet applied is no finding here, and the result is sorted by name whatever the
// order of the record.
TEST(MigrationPlan, RecordedNamesWithoutAFileAreUnknown) {
  const std::vector<std::string> files{"0002-url.sql", "0001-schema.sql", "0011-media.sql"};
  EXPECT_EQ(migrate::Unknown(files, {"0001-schema.sql", "0002-url.sql"}), std::vector<std::string>{});
  EXPECT_EQ(migrate::Unknown(files, {}), std::vector<std::string>{});
  EXPECT_EQ(migrate::Unknown(files, {"0001-schema.sql", "0090-later.sql", "0005-gone.sql", "0011-media.sql"}),
            (std::vector<std::string>{"0005-gone.sql", "0090-later.sql"}));
  EXPECT_EQ(migrate::Unknown({}, {"0001-schema.sql"}), std::vector<std::string>{"0001-schema.sql"});
}

// Reads the bytes as they are, with no newline translation. A file that can't be opened gives
// empty text and no error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts from a database without the blog's tables and from an empty directory of its
// own, into which it copies or writes the migrations it wants to run. Without a server the tests
// are skipped, not failed.
class Migrations : public testing::Test {
 protected:
  void SetUp() override {
    db_ = test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    // The database outlasts a single test, so what an earlier one left must go first. Dropping at
    // the start, not at the end, also covers a run that was broken off.
    ASSERT_TRUE(db_->drop_tables());
    // An array and not a pointer to a literal, since mkdtemp writes the final name over the X
    // characters.
    char templ[] = "/tmp/velbrook-migrations-XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown runs after a skipped or failed SetUp as well, when no directory has been made yet.
    // The error_code overload keeps a failed removal from throwing.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Runs a script statement by statement, as the mariadb client would.
  void runScript(const std::string& script) {
    // One leased connection runs the whole script, so session settings made by one statement still
    // hold for the next.
    auto lease = db_->pool().acquire(ctx_);
    ASSERT_TRUE(lease);
    for (std::string_view statement : mysql::splitStatements(script)) {
      // A failed assertion leaves this helper but not the test that called it; the test is marked
      // as failed and goes on. The message shows at most 80 characters of the statement.
      ASSERT_TRUE(lease->execute(ctx_, statement)) << statement.substr(0, 80);
    }
  }
  void loadDemo() { runScript(slurp(fs::path(VELBROOK_SOURCE_DIR) / "db/demo.sql")); }

  // Returns one value as text. SQL NULL becomes the word NULL and a failed query becomes its
  // message, so a comparison that fails shows the cause by itself.
  std::string scalar(const std::string& sql) {
    std::optional<std::string> value;
    auto scanned = db_->pool().queryRow(ctx_, sql).scan(value);
    return scanned ? value.value_or("NULL") : "error: " + scanned.error().message;
  }

  // Every row of the blog's tables, every column, in a fixed order.
  std::string content() {
    // CONCAT_WS skips NULL arguments, so without the ~ a NULL would vanish and the columns after
    // it would move up. The article text goes in as its MD5, which keeps the row short and still
    // reveals a change.
    return scalar(
               "SELECT GROUP_CONCAT(CONCAT_WS('|', id, url, publish_time, title, IFNULL(preview_text, '~'), "
               "IFNULL(image, '~'), MD5(text), IFNULL(meta_keywords, '~'), IFNULL(meta_desc, '~'), is_active) "
               "ORDER BY id SEPARATOR '#') FROM article") +
           "\n" + scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', id, url, tag) ORDER BY id SEPARATOR '#') FROM tag") +
           "\n" +
           scalar(
               "SELECT GROUP_CONCAT(CONCAT_WS('|', article_id, tag_id) ORDER BY article_id, tag_id "
               "SEPARATOR '#') FROM article_tag");
  }

  // A comma is GROUP_CONCAT's default separator, and allFiles joins with the same one so that the
  // two can be compared directly. An empty table gives NULL here, a missing one an error text.
  std::string applied() { return scalar("SELECT GROUP_CONCAT(name ORDER BY name) FROM schema_migration"); }

  // Reads the directory at run time, so a new migration needs no change in these tests. Directory
  // order is unspecified, hence the sort, which matches the ORDER BY in applied.
  std::string allFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(migrations_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
  }

  // The temporary stream closes at the end of the statement, so the text is on disk before Apply
  // reads it. Writing to an existing name replaces the file, which the test of a repaired
  // migration relies on.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  // Borrowed from test_database and not deleted here; null when no server is there.
  repositories_test::TestDatabase* db_ = nullptr;
  fs::path dir_;
  base::Context ctx_;
};

TEST_F(Migrations, FreshDatabaseGetsEveryFileOnce) {
  ASSERT_TRUE(migrate::Apply(db_->pool(), migrations_dir()));
  EXPECT_EQ(applied(), allFiles());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM article"), "0");
  // The rows are loaded between the two runs, as the tables exist only after the first. If the
  // second run applied a file again, the content or the record could show it.
  loadDemo();
  const std::string before = content();
  ASSERT_TRUE(migrate::Apply(db_->pool(), migrations_dir())) << "nothing left to do";
  EXPECT_EQ(content(), before);
  EXPECT_EQ(applied(), allFiles());
}

TEST_F(Migrations, SiteFromTheOldSchemaFileIsRecognisedAndKeepsItsRows) {
  // What the old db/schema.sql made: the tables, no record of migrations.
  runScript(slurp(migrations_dir() / std::string(migrate::kBaseline)));
  loadDemo();
  const std::string before = content();
  // Guards the comparison below: had loading failed, before and after could be equal texts that
  // hold no rows at all.
  ASSERT_NE(before.find("hello-world"), std::string::npos);
  ASSERT_TRUE(migrate::Apply(db_->pool(), migrations_dir()));
  EXPECT_EQ(content(), before);
  // The baseline is in the record too, although Apply found its tables already made: the site ends
  // up looking like one that was migrated from the start.
  EXPECT_EQ(applied(), allFiles());
}

TEST_F(Migrations, DemoContentAtTheFirstMigrationIsUpgradedWithEveryRowIntact) {
  fs::copy_file(migrations_dir() / std::string(migrate::kBaseline), dir_ / std::string(migrate::kBaseline));
  // Running on a directory with the baseline alone stops the database at the first migration.
  // Unlike in the test above, the record table already exists when the rows arrive.
  ASSERT_TRUE(migrate::Apply(db_->pool(), dir_));
  ASSERT_EQ(applied(), migrate::kBaseline);
  loadDemo();
  const std::string before = content();
  ASSERT_TRUE(migrate::Apply(db_->pool(), migrations_dir()));
  EXPECT_EQ(content(), before);
  EXPECT_EQ(applied(), allFiles());
}

TEST_F(Migrations, LinksMadeTwiceAreFoldedBeforeTheirKeyAndTheFileRunsAgainUnharmed) {
  const std::string keyed = "0051-article-tag-key.sql";
  for (const auto& entry : fs::directory_iterator(migrations_dir())) {
    // The fixed four digits make name order and number order the same, so this copies what comes
    // before 0051 and leaves the database just short of the key.
    if (entry.path().filename() < keyed) fs::copy_file(entry.path(), dir_ / entry.path().filename());
  }
  ASSERT_TRUE(migrate::Apply(db_->pool(), dir_));
  // Six links, three of them distinct: (1,1) twice, (1,2) once and (2,1) three times. The key
  // could not be added while the doubles are there, so the file has to fold them first.
  runScript("INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (1, 1), (1, 2), (2, 1), (2, 1), (2, 1)");
  ASSERT_TRUE(migrate::Apply(db_->pool(), migrations_dir()));
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(CONCAT_WS('|', article_id, tag_id) ORDER BY article_id, tag_id "
                   "SEPARATOR '#') FROM article_tag"),
            "1|1#1|2#2|1");
  // Shows that the key is really in place and not just that the rows were cleaned once. The pair
  // (1, 2) was single from the start, so the refusal is not tied to the folded ones.
  auto doubled = db_->pool().exec(ctx_, "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 2)");
  ASSERT_FALSE(doubled);
  EXPECT_EQ(mysql::kindOf(doubled.error()), mysql::ErrorKind::duplicateKey);
  // Run by hand because Apply would pass over a recorded file. This is the state after a run that
  // did its work but was cut off before being recorded.
  runScript(slurp(migrations_dir() / keyed));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM article_tag"), "3");
}

TEST_F(Migrations, FailingFileStopsWithItsNameAndTheDatabasesMessageAndCompletesWhenRunAgain) {
  fs::copy_file(migrations_dir() / std::string(migrate::kBaseline), dir_ / std::string(migrate::kBaseline));
  // Written ahead of 0002 on purpose: the run must follow the names, not the order in which the
  // files were made.
  write("0003-later.sql", "CREATE TABLE IF NOT EXISTS later (id INT);");
  write("0002-half.sql",
        "-- makes a table, then trips\nCREATE TABLE IF NOT EXISTS half (id INT);\n"
        "INSERT INTO no_such_table VALUES (1);\n");
  // The baseline is applied and recorded, then 0002 makes its first table and trips over the
  // missing one, MariaDB error 1146. The run ends there, so 0003 is not reached.
  auto failed = migrate::Apply(db_->pool(), dir_);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("migration 0002-half.sql: "), std::string::npos) << failed.error().message;
  EXPECT_NE(failed.error().message.find("Error 1146"), std::string::npos) << failed.error().message;
  EXPECT_NE(failed.error().message.find("no_such_table"), std::string::npos) << failed.error().message;
  EXPECT_EQ(applied(), migrate::kBaseline) << "neither the failed file nor the ones after it are recorded";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                   "AND table_name = 'later'"),
            "0");

  // The table half is left from the failed run, since MariaDB commits a CREATE TABLE at once and
  // can't roll it back. IF NOT EXISTS lets the repaired file start again from its first statement.
  write("0002-half.sql",
        "CREATE TABLE IF NOT EXISTS half (id INT);\nCREATE TABLE IF NOT EXISTS no_such_table (id INT);"
        "INSERT INTO no_such_table VALUES (1);\n");
  ASSERT_TRUE(migrate::Apply(db_->pool(), dir_));
  // The baseline was recorded by the failed run and isn't repeated; this run adds the other two.
  EXPECT_EQ(applied(), "0001-schema.sql,0002-half.sql,0003-later.sql");
}

TEST_F(Migrations, MisnamedFileIsRefusedBeforeAnythingRuns) {
  fs::copy_file(migrations_dir() / std::string(migrate::kBaseline), dir_ / std::string(migrate::kBaseline));
  write("2-oops.sql", "CREATE TABLE oops (id INT);");
  write("README", "not a migration");
  auto refused = migrate::Apply(db_->pool(), dir_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("2-oops.sql"), std::string::npos) << refused.error().message;
  // By name the baseline comes before 2-oops.sql, so a check made file by file would have created
  // its tables already. Their absence shows that the names are checked before the first file runs.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                   "AND table_name = 'article'"),
            "0");
}

TEST_F(Migrations, DatabaseOfANewerVersionIsRefusedBeforeAnythingRuns) {
  fs::copy_file(migrations_dir() / std::string(migrate::kBaseline), dir_ / std::string(migrate::kBaseline));
  ASSERT_TRUE(migrate::Apply(db_->pool(), dir_));
  // Stands for a record left by a later release: a name that has no file in this directory.
  runScript("INSERT INTO schema_migration (name) VALUES ('9000-from-the-future.sql')");
  write("0002-later.sql", "CREATE TABLE IF NOT EXISTS later (id INT);");
  auto refused = migrate::Apply(db_->pool(), dir_);
  ASSERT_FALSE(refused);
  // An unknown record stops the run even though 0002 is pending, as its statements could clash
  // with a schema that a later release has changed. The message names the unknown file.
  EXPECT_EQ(refused.error().message, "the database was migrated by a newer version: 9000-from-the-future.sql");
  EXPECT_EQ(applied(), "0001-schema.sql,9000-from-the-future.sql") << "the pending file is not run";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                   "AND table_name = 'later'"),
            "0");
}

}  // namespace
