// Start-up as the owner meets it: the built binary in a site tree of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "database.hpp"
#include "http_client.hpp"
#include "site.hpp"

namespace {

using namespace testing_support;

// One log line: local date and time, a space, the message.
const std::regex kLogLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]+\n)");

// Waits for the server to end by itself, then checks the exit status and both output streams.
// regex_match has to cover all of stderr and the pattern allows a newline only at its end, so a
// second log line fails the check as surely as a missing one.
void expectFatal(ServerProcess& server, const std::string& mustContain) {
  auto status = server.waitExit();
  // ASSERT leaves this helper before the empty optional would be dereferenced below; the calling
  // test itself goes on.
  ASSERT_TRUE(status.has_value()) << "the server kept running";
  EXPECT_EQ(*status, 1);
  const std::string err = server.err();
  EXPECT_TRUE(std::regex_match(err, kLogLine)) << "stderr: " << err;
  EXPECT_NE(err.find(mustContain), std::string::npos) << err;
  EXPECT_EQ(server.out(), "");
}

// writeEnv is not called here, so the site tree has no settings file to open.
TEST(Startup, MissingSettingsFileEndsWithOneLogLine) {
  Site site;
  ServerProcess server(site);
  expectFatal(server, "open ../../config/.env: No such file or directory");
}

TEST(Startup, AValueItsKeyDoesNotTakeEndsWithOneLogLine) {
  Site site;
  // Zero lies just under the accepted range of 1 to 4096.
  site.writeEnv("APP_PORT=1\nIMAGE_QUEUE=0\n");
  ServerProcess server(site);
  expectFatal(server, "IMAGE_QUEUE=0: expected a whole number from 1 to 4096");
}

// Only the tests that need MySQL use this fixture; the two above run without any database
// settings.
class StartupWithDatabase : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running.
    if (!haveTestDatabase()) GTEST_SKIP() << "VELBROOK_TEST_DB_* not set (run scripts/test.sh)";
  }
};

TEST_F(StartupWithDatabase, UnreachableDatabaseIsFatal) {
  Site site;
  const unsigned short port = freePort();
  // The second freePort call gives DB_PORT a port on which nothing should be listening, so the
  // connection is refused.
  site.writeEnv(envFor(port, "velbrook_test", "DB_PORT=" + std::to_string(freePort()) + "\n"));
  ServerProcess server(site);
  expectFatal(server, "Can't connect");
}

TEST_F(StartupWithDatabase, WrongPasswordIsFatalAndNotLogged) {
  Site site;
  site.writeEnv(envFor(freePort(), "velbrook_test", "DB_PASSWORD=Wr0ng-Pa55word\n"));
  ServerProcess server(site);
  expectFatal(server, "Access denied");
  EXPECT_EQ(server.err().find("Wr0ng-Pa55word"), std::string::npos);
}

TEST_F(StartupWithDatabase, MissingDatabaseIsFatal) {
  Site site;
  // No Database object is made in this test, so nothing creates a database of this name.
  site.writeEnv(envFor(freePort(), "no_such_database_here"));
  ServerProcess server(site);
  expectFatal(server, "no_such_database_here");
}

TEST_F(StartupWithDatabase, BrokenTemplatesAreReportedOnceAndTheServerStillServes) {
  Site site;
  const auto dir = site.ownTemplates();
  // std::filesystem::remove deletes a directory only when it is empty and throws otherwise, so
  // ownTemplates has to hand back an empty one.
  std::filesystem::remove(dir);  // no template directory at all
  const unsigned short port = freePort();
  Database db;  // migrated already: the start has nothing to log
  ASSERT_TRUE(db.ok()) << db.error();
  site.writeEnv(envFor(port, db.name()));
  ServerProcess server(site);
  ASSERT_TRUE(server.waitForPort(port)) << server.err();
  auto page = get(port, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 500);
  EXPECT_EQ(page->body, "Internal Server Error");
  const std::string out = server.out();
  EXPECT_TRUE(out.starts_with("views: ")) << out;
  // Counted after the request has failed, so the page error must not add a second line to stdout.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(
      std::regex_match(server.err(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} failed 500 request )"
                                                R"([0-9a-f]{12} GET /: render: template index does not exist\n)")))
      << "the failed page is logged once: " << server.err();
}

TEST_F(StartupWithDatabase, ServesStaticFilesAndAnswersUnknownPathsWith404) {
  Site site;
  const unsigned short port = freePort();
  // Declared before the server and therefore destroyed after it: the database is dropped only once
  // the ServerProcess object is gone.
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  site.writeEnv(envFor(port, db.name()));
  ServerProcess server(site);
  ASSERT_TRUE(server.waitForPort(port)) << server.err();

  auto css = get(port, "/css/site.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  // rfind with position 0 is a prefix test, so a charset parameter may follow the type.
  EXPECT_EQ(css->header("Content-Type").rfind("text/css", 0), 0u);
  EXPECT_TRUE(css->has("Last-Modified"));
  // has() tells an absent header from an empty one; header() returns "" for both.
  EXPECT_FALSE(css->has("Access-Control-Allow-Origin"));

  auto missing = get(port, "/nope.css");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->header("Access-Control-Allow-Origin"), "*");
  // The error page is big enough to be sent compressed to clients that ask.
  EXPECT_EQ(missing->header("Vary"), "Origin, Accept-Encoding");
  // Neither a served file nor a 404 may log anything.
  EXPECT_EQ(server.out(), "");
  EXPECT_EQ(server.err(), "");
}

TEST_F(StartupWithDatabase, PendingMigrationsRunAtStartAndAFailingOneStopsIt) {
  Site site;
  const unsigned short port = freePort();
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  const auto dir = site.ownMigrations();
  // The Database constructor has already applied and recorded these same files, so the one added
  // below is the only one pending.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(VELBROOK_SOURCE_DIR) / "db/migrations")) {
    std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
  }
  // The first statement succeeds and the second fails. MySQL commits a CREATE TABLE at once, so
  // the table outlives the failed start, and IF NOT EXISTS lets the mended file run over it. The
  // temporary stream is closed at the end of the statement, so the file is complete before the
  // server reads it.
  std::ofstream(dir / "0009-broken.sql") << "CREATE TABLE IF NOT EXISTS started (id INT);\n"
                                            "ALTER TABLE no_such_table ADD COLUMN x INT;\n";
  site.writeEnv(envFor(port, db.name()));
  ServerProcess broken(site);
  expectFatal(broken, "migration 0009-broken.sql: Error 1146");
  EXPECT_NE(broken.err().find("no_such_table"), std::string::npos) << broken.err();

  // Mended, the same file completes at the next start, which then serves.
  std::ofstream(dir / "0009-broken.sql") << "CREATE TABLE IF NOT EXISTS started (id INT);\n";
  // The first server has exited by now, so the same port and settings serve again.
  ServerProcess server(site);
  ASSERT_TRUE(server.waitForPort(port)) << server.err();
  EXPECT_NE(server.err().find("migration 0009-broken.sql applied"), std::string::npos) << server.err();
  // Two starts have tried this file, yet exactly one row may record it.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM schema_migration WHERE name = '0009-broken.sql'"), "1");
  auto page = get(port, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(StartupWithDatabase, ADatabaseMigratedByANewerVersionStopsTheStart) {
  Site site;
  const unsigned short port = freePort();
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  // Records a migration that has no file in db/migrations, as a later release would leave behind.
  ASSERT_TRUE(db.exec("INSERT INTO schema_migration (name) VALUES ('9000-from-the-future.sql')")) << db.error();
  site.writeEnv(envFor(port, db.name()));
  ServerProcess server(site);
  expectFatal(server, "the database was migrated by a newer version: 9000-from-the-future.sql");
}

TEST_F(StartupWithDatabase, AnUnknownKeyIsWarnedAboutAndTheServerServes) {
  Site site;
  const unsigned short port = freePort();
  Database db;
  ASSERT_TRUE(db.ok()) << db.error();
  site.writeEnv(envFor(port, db.name(), "SITE_TITEL=Блог\n"));
  ServerProcess server(site);
  ASSERT_TRUE(server.waitForPort(port)) << server.err();
  const std::string err = server.err();
  // Matching the whole of stderr makes the warning the only line logged.
  EXPECT_TRUE(std::regex_match(err, kLogLine)) << "stderr: " << err;
  EXPECT_NE(err.find(" SITE_TITEL: unknown setting (SITE_TITLE?)\n"), std::string::npos) << err;
}

}  // namespace
