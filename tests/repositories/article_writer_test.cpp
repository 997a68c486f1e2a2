// Article writes against a real MariaDB (label "db"): each change of an
// article and its tag links is all or nothing.

#include "repositories/article_writer.hpp"
#include "repositories/article_repository.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mysql/rows.hpp"
#include "outcome_text.hpp"
#include "services/coherence/own_raises.hpp"
#include "test_database.hpp"

namespace {

using repositories_test::outcome_text;

// Fixture for the article writes. It checks results by plain SQL through the pool rather than
// through the repository, so a fault in the reads cannot hide one in the writes.
class ArticleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
    // Tags 1 to 3 are the ones the tests link to; a test that needs a number naming no tag picks
    // one outside them.
    ASSERT_TRUE(
        db_->run("INSERT INTO tag (id, url, tag) VALUES (1, 'go', 'Go'), (2, 'cpp', 'C++'), "
                 "(3, 'db', 'Базы')"));
    writer_.emplace(db_->pool(), raises_);
  }

  // An unpublished article whose optional fields cover three cases: filled, marked absent, and
  // present but empty. The last two must both end up as NULL in the table. ID is left for the
  // caller to set before an update.
  static models::Article draft(std::string url) {
    models::Article a;
    a.URL = std::move(url);
    a.Title = "Черновик";
    a.PublishTime = "2025-03-04 09:10:11";
    a.Text = "<p>текст</p>";
    a.PreviewText = {"анонс", true};
    a.Image = {"", false};
    a.MetaKeywords = {"", true};  // empty text is stored as NULL all the same
    a.MetaDescription = {"описание", true};
    return a;
  }

  // Returns the single value of a query as text. SQL NULL becomes "NULL" and a failed query
  // becomes "error: ..." with the message, so a broken check shows up in the comparison instead of
  // passing unnoticed.
  std::string scalar(const std::string& sql) {
    std::optional<std::string> value;
    auto scanned = db_->pool().queryRow(ctx_, sql).scan(value);
    return scanned ? value.value_or("NULL") : "error: " + scanned.error().message;
  }
  std::string row(std::int64_t id) {
    // CONCAT_WS skips NULL arguments, which would shift the later fields, so each nullable column
    // is turned into the word NULL to keep its place.
    return scalar(
        "SELECT CONCAT_WS('|', url, publish_time, title, IFNULL(preview_text, 'NULL'), "
        "IFNULL(image, 'NULL'), text, IFNULL(meta_keywords, 'NULL'), IFNULL(meta_desc, 'NULL'), "
        "is_active) FROM article WHERE id = " +
        std::to_string(id));
  }
  std::string links(std::int64_t id) {
    // GROUP_CONCAT over no rows gives NULL, which IFNULL turns into an empty string, so "no links"
    // reads as "". The ORDER BY makes the text independent of the order in which links were
    // written.
    return scalar("SELECT IFNULL(GROUP_CONCAT(tag_id ORDER BY tag_id), '') FROM article_tag WHERE article_id = " +
                  std::to_string(id));
  }
  std::string count(const char* table) { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }

  base::Context ctx_;
  // Collects the versions the writer raises. It is declared before writer_, so it is destroyed
  // after it.
  coherence::OwnRaises raises_;
  repositories_test::TestDatabase* db_ = nullptr;
  std::optional<repositories::ArticleWriter> writer_;
};

TEST_F(ArticleWriterTest, CreateUpdateReplaceTagsDelete) {
  // Tags 1 and 3 exist and 99 does not. The unknown number must be passed over without failing the
  // whole write.
  auto created = writer_->Create(ctx_, draft("first"), {1, 3, 99});
  ASSERT_EQ(outcome_text(created), "stored");
  const std::int64_t id = created->ID;
  EXPECT_GT(id, 0);
  EXPECT_EQ(row(id), "first|2025-03-04 09:10:11|Черновик|анонс|NULL|<p>текст</p>|NULL|описание|0");
  EXPECT_EQ(links(id), "1,3") << "a number that names no tag gets no link";

  models::Article changed = draft("first-renamed");
  changed.ID = id;
  changed.Title = "Опубликовано";
  changed.IsActive = true;
  changed.Image = {"/img/a.png", true};
  // Present but empty, to show that an update also stores empty text as NULL, here over the
  // earlier "анонс".
  changed.PreviewText = {"", true};
  ASSERT_EQ(outcome_text(writer_->Update(ctx_, changed, {2})), "stored");
  EXPECT_EQ(row(id), "first-renamed|2025-03-04 09:10:11|Опубликовано|NULL|/img/a.png|<p>текст</p>|NULL|описание|1");
  // The update replaces the links 1 and 3 instead of adding to them.
  EXPECT_EQ(links(id), "2");
  // MySQL-family servers by default report zero changed rows when an update sets equal values, so
  // this guards against taking an unchanged article for a missing one.
  ASSERT_EQ(outcome_text(writer_->Update(ctx_, changed, {2})), "stored") << "the same values again";

  ASSERT_EQ(outcome_text(writer_->ReplaceTags(ctx_, id, {1, 2, 3})), "stored");
  EXPECT_EQ(links(id), "1,2,3");
  // An empty list is a valid request and removes all links of the article.
  ASSERT_EQ(outcome_text(writer_->ReplaceTags(ctx_, id, {})), "stored");
  EXPECT_EQ(links(id), "");

  // Both articles end up linked to tag 1, so a delete that removed links by tag instead of by
  // article would be caught below.
  auto other = writer_->Create(ctx_, draft("second"), {1});
  ASSERT_EQ(outcome_text(other), "stored");
  ASSERT_EQ(outcome_text(writer_->ReplaceTags(ctx_, id, {1})), "stored");
  ASSERT_EQ(outcome_text(writer_->Delete(ctx_, id)), "stored");
  EXPECT_EQ(count("article"), "1");
  EXPECT_EQ(links(id), "") << "the article's links go with it";
  EXPECT_EQ(links(other->ID), "1") << "another article's links stay";
  EXPECT_EQ(count("tag"), "3");
}

TEST_F(ArticleWriterTest, EachCommittedWriteRecordsTheVersionItRaised) {
  // The counter is read first, so the checks do not depend on its starting value: if it is 5, the
  // two writes must record 6 and 7.
  const std::uint64_t before = std::stoull(scalar("SELECT version FROM site_version WHERE id = 1"));
  auto created = writer_->Create(ctx_, draft("raised"), {1});
  ASSERT_EQ(outcome_text(created), "stored");
  models::Article changed = draft("raised");
  changed.ID = created->ID;
  ASSERT_EQ(outcome_text(writer_->Update(ctx_, changed, {2})), "stored");
  // Take also empties the record, which is why the later call can show that the refused write
  // added nothing.
  EXPECT_EQ(raises_.Take(), (std::vector<std::uint64_t>{before + 1, before + 2}));
  EXPECT_EQ(scalar("SELECT version FROM site_version WHERE id = 1"), std::to_string(before + 2));

  // A write that is refused raises nothing and records nothing.
  EXPECT_EQ(outcome_text(writer_->Create(ctx_, draft("raised"), {})), "addressTaken");
  EXPECT_TRUE(raises_.Take().empty());
  EXPECT_EQ(scalar("SELECT version FROM site_version WHERE id = 1"), std::to_string(before + 2));
}

TEST_F(ArticleWriterTest, MissingArticleIsNotFoundAndWritesNothing) {
  models::Article ghost = draft("ghost");
  ghost.ID = 404;
  const struct {
    const char* write;
    // The writes run while the array is built. Each must be a successful Result with the outcome
    // notFound, not an error.
    base::Result<repositories::WriteOutcome> outcome;
  } cases[] = {
      {"update", writer_->Update(ctx_, ghost, {1})},
      {"replace tags", writer_->ReplaceTags(ctx_, 404, {1})},
      {"delete", writer_->Delete(ctx_, 404)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(c.outcome), "notFound") << c.write;
  EXPECT_EQ(count("article"), "0");
  // Tag 1 exists, so only the missing article can keep the update and the tag replacement from
  // leaving a link behind.
  EXPECT_EQ(count("article_tag"), "0");
  EXPECT_TRUE(raises_.Take().empty()) << "a refused write raises no version";
}

TEST_F(ArticleWriterTest, DuplicateURLIsRecognisedAndStoresNothing) {
  ASSERT_EQ(outcome_text(writer_->Create(ctx_, draft("taken"), {1})), "stored");
  auto second = writer_->Create(ctx_, draft("taken"), {2});
  ASSERT_EQ(outcome_text(second), "addressTaken");
  // A refused create reports id 0, so the caller gets no number that looks like a stored article.
  EXPECT_EQ(second->ID, 0);
  auto free = writer_->Create(ctx_, draft("free"), {3});
  ASSERT_EQ(outcome_text(free), "stored");
  const std::int64_t third = free->ID;
  models::Article moved = draft("taken");
  moved.ID = third;
  // The update is refused for its URL while it also carries new tags; the checks below show that
  // neither the row nor its link to tag 3 changed.
  EXPECT_EQ(outcome_text(writer_->Update(ctx_, moved, {1, 2})), "addressTaken");
  EXPECT_EQ(row(third), "free|2025-03-04 09:10:11|Черновик|анонс|NULL|<p>текст</p>|NULL|описание|0");
  EXPECT_EQ(links(third), "3");
  EXPECT_EQ(count("article"), "2");
  // One link from "taken" to tag 1 and one from "free" to tag 3; the refused writes asked for tags
  // 1 and 2 and left nothing.
  EXPECT_EQ(count("article_tag"), "2");
  // A URL differing only in letter case is another address.
  EXPECT_EQ(outcome_text(writer_->Create(ctx_, draft("Taken"), {})), "stored");
}

TEST_F(ArticleWriterTest, FailureMidWayLeavesNothingHalfWritten) {
  auto kept = writer_->Create(ctx_, draft("kept"), {1});
  ASSERT_EQ(outcome_text(kept), "stored");
  const std::int64_t id = kept->ID;
  // The links cannot be written any more: the article row before them must
  // not stay behind either.
  ASSERT_TRUE(db_->run("RENAME TABLE article_tag TO article_tag_away"));
  auto created = writer_->Create(ctx_, draft("half"), {2});
  // The Result itself is an error here, unlike notFound or addressTaken, which are outcomes of a
  // successful Result.
  EXPECT_FALSE(created);
  models::Article changed = draft("kept-changed");
  changed.ID = id;
  EXPECT_FALSE(writer_->Update(ctx_, changed, {2}));
  EXPECT_FALSE(writer_->Delete(ctx_, id));
  // The name must be restored before links() can query the table again.
  ASSERT_TRUE(db_->run("RENAME TABLE article_tag_away TO article_tag"));
  EXPECT_EQ(count("article"), "1");
  EXPECT_EQ(row(id), "kept|2025-03-04 09:10:11|Черновик|анонс|NULL|<p>текст</p>|NULL|описание|0");
  EXPECT_EQ(links(id), "1");
  const mysql::PoolStats stats = db_->pool().stats();
  EXPECT_EQ(stats.open, stats.idle) << "every connection came back";
}

TEST_F(ArticleWriterTest, CancelledRequestWritesNothing) {
  const base::Context cancelled = base::Context::cancellable();
  cancelled.cancel();
  EXPECT_FALSE(writer_->Create(cancelled, draft("never"), {1}));
  // The count runs on ctx_, which is not cancelled, so the check itself still reaches the
  // database.
  EXPECT_EQ(count("article"), "0");
}

}  // namespace

namespace {

// Adds nothing to the fixture and only gives the body format tests a suite name of their own.
class ArticleBodyFormatTest : public ArticleWriterTest {};

TEST_F(ArticleBodyFormatTest, MarkdownSourceIsStoredBesideItsHtmlAndReadBack) {
  models::Article a = draft("markdown");
  // The caller supplies both the HTML and its source; the writer is expected to store them as
  // given, down to the trailing newline.
  a.Text = "<h2>План</h2>\n";
  a.TextFormat = "markdown";
  a.TextSource = {"# План", true};
  auto created = writer_->Create(ctx_, a, {});
  ASSERT_EQ(outcome_text(created), "stored");
  const std::int64_t id = created->ID;
  const std::string where = " FROM article WHERE id = " + std::to_string(id);
  EXPECT_EQ(scalar("SELECT CONCAT_WS('|', text_format, text_source, text)" + where), "markdown|# План|<h2>План</h2>\n");

  // Reads through the repository on the same pool, to show that both sides agree on the two format
  // columns.
  const repositories::ArticleRepository repository(db_->pool());
  auto read = repository.GetByID(ctx_, id);
  ASSERT_EQ(outcome_text(read), "found");
  EXPECT_EQ((*read)->TextFormat, "markdown");
  EXPECT_EQ((*read)->TextSource, (models::NullableString{"# План", true}));

  // Back to HTML: the source goes, the HTML stays as written.
  a.ID = id;
  a.Text = "<p>руками</p>";
  a.TextFormat = "html";
  // A default-built value marks the source as absent, and the update must then clear the old
  // Markdown to NULL instead of keeping it.
  a.TextSource = {};
  ASSERT_EQ(outcome_text(writer_->Update(ctx_, a, {})), "stored");
  EXPECT_EQ(scalar("SELECT CONCAT_WS('|', text_format, IFNULL(text_source, 'NULL'), text)" + where),
            "html|NULL|<p>руками</p>");
}

TEST_F(ArticleBodyFormatTest, RowsWrittenBeforeMarkdownReadAsHtml) {
  // Names neither text_format nor text_source, as a row from before these columns would look. The
  // read must still give "html" and no source.
  ASSERT_TRUE(
      db_->run("INSERT INTO article (id, url, publish_time, title, text, is_active) "
               "VALUES (40, 'old', '2020-01-01 00:00:00', 'Старая', '<p>HTML</p>', 1)"));
  auto read = repositories::ArticleRepository(db_->pool()).GetByID(ctx_, 40);
  ASSERT_EQ(outcome_text(read), "found");
  EXPECT_EQ((*read)->TextFormat, "html");
  EXPECT_FALSE((*read)->TextSource.Valid);
  EXPECT_EQ((*read)->Text, "<p>HTML</p>");
}

}  // namespace
