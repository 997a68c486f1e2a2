// The blog taken along: `velbrook export` on the demo content, unpacked with
// tar and built by Debian's static site generator, page for page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "database.hpp"
#include "site.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives "", just like
// an empty one; callers notice through the comparison or search that follows.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `command` through the shell; its exit status, with its output in `out`.
int run(const std::string& command, std::string& out, const fs::path& log) {
  // Both output streams go to one log, so a failing assertion can print everything the tool said.
  const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
  out = slurp(log);
  // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives as
  // 256. A shell ended by a signal has no exit code and gives -1, which no caller accepts.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Being a set, the result drops repeated lines and sorts the rest; empty lines are left out.
std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

TEST(Export, DemoBlogBuildsAsAStaticSiteWithEveryArticleTagAndFile) {
  if (!haveTestDatabase()) GTEST_SKIP() << "VELBROOK_TEST_DB_* not set (run scripts/test.sh)";
  if (std::system("command -v hugo >/dev/null 2>&1") != 0) GTEST_SKIP() << "hugo not installed (run scripts/test.sh)";
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(db.exec(slurp(checkoutFile("db/demo.sql")))) << db.error();
  // A draft and an uploaded file, so that both kinds are counted.
  ASSERT_TRUE(
      db.exec("UPDATE article SET is_active = 0 WHERE id = 2;"
              "INSERT INTO media (name, type, bytes, created_at) VALUES "
              "('00ff.png', 'image/png', 'not really a picture', UTC_TIMESTAMP());"))
      << db.error();

  Site site;
  site.writeEnv(envFor(freePort(), db.name()));
  const fs::path archive = site.root() / "blog.tar.gz";
  ServerProcess exporter(site, {"export", archive.string()});
  // The result is empty when the process is still running after 60 seconds, which is checked apart
  // from a wrong exit code.
  auto status = exporter.waitExit(60000);
  ASSERT_TRUE(status.has_value()) << "the export kept running";
  ASSERT_EQ(*status, 0) << exporter.err();
  // Counts drafts too: the export takes every article along, and leaving the draft unpublished is
  // left to the site build.
  const std::string articles = db.scalar("SELECT COUNT(*) FROM article");
  EXPECT_NE(exporter.err().find("exported " + articles + " articles and 1 files to "), std::string::npos)
      << exporter.err();

  const fs::path out = site.root() / "exported";
  // tar -C needs the folder to exist.
  fs::create_directories(out);
  std::string said;
  ASSERT_EQ(run("tar -xzf '" + archive.string() + "' -C '" + out.string() + "'", said, site.root() / "tar.log"), 0)
      << said;
  EXPECT_EQ(slurp(out / "static/media/00ff.png"), "not really a picture");

  ASSERT_EQ(run("hugo --source '" + out.string() + "' --destination '" + (out / "public").string() + "'", said,
                site.root() / "hugo.log"),
            0)
      << said;
  // Looks at the text as well as the exit code, so an error that hugo only prints also fails the
  // test.
  EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;

  // One page per published article, under its own address; the draft stays out.
  for (const std::string& url : lines(db.scalar("SELECT GROUP_CONCAT(url SEPARATOR '\\n') FROM article"))) {
    const bool published = db.scalar("SELECT is_active FROM article WHERE url = '" + url + "'") == "1";
    // Compares both ways: a published article without a page fails, and so does a draft with one.
    EXPECT_EQ(fs::exists(out / "public/article" / url / "index.html"), published) << url;
  }
  const std::string title = db.scalar("SELECT title FROM article WHERE id = 1");
  EXPECT_NE(
      slurp(out / "public/article" / db.scalar("SELECT url FROM article WHERE id = 1") / "index.html").find(title),
      std::string::npos);
  // One list per tag that a published article carries.
  std::size_t tagPages = 0;
  // Only folders are tag pages; files that hugo puts beside them, such as the list's own index,
  // are not counted.
  for (const auto& entry : fs::directory_iterator(out / "public/tags")) tagPages += entry.is_directory() ? 1 : 0;
  // DISTINCT counts a tag once however many articles share it, and the join leaves out tags that
  // only a draft carries.
  EXPECT_EQ(std::to_string(tagPages),
            db.scalar("SELECT COUNT(DISTINCT at.tag_id) FROM article_tag at JOIN article a ON a.id = at.article_id "
                      "WHERE a.is_active = 1"));
}

TEST(Export, AFileThatCannotBeWrittenFailsWithOneLine) {
  if (!haveTestDatabase()) GTEST_SKIP() << "VELBROOK_TEST_DB_* not set (run scripts/test.sh)";
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  Site site;
  site.writeEnv(envFor(freePort(), db.name()));
  // The parent folder does not exist, so the archive cannot be created there.
  ServerProcess exporter(site, {"export", "/nonexistent-folder/blog.tar.gz"});
  auto status = exporter.waitExit(30000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  // The message must name the path, so that the user can see which file was meant.
  EXPECT_NE(exporter.err().find("/nonexistent-folder/blog.tar.gz"), std::string::npos) << exporter.err();
}

}  // namespace
