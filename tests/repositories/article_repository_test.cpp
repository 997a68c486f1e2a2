/*
 * Runs the article reads against a live test database and compares what comes back with rows the
 * tests insert by raw SQL, so that no article write code takes part. The fixture resets the tables
 * before a test and hands its connection pool to the repository. List reads return previews or
 * full articles, newest first, and leave out unpublished or unreadable rows. Single-row reads
 * return a row even when its columns are odd, and the admin listing keeps such rows and says what
 * is wrong with them. Most checks compare id sequences, which tests filtering and order at once.
 */
#include "repositories/article_repository.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "outcome_text.hpp"
#include "test_database.hpp"

namespace {

using repositories_test::outcome_text;
using repositories_test::TestDatabase;

class ArticleRepositoryTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can use db_ and
  // repo_ without checking them.
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
    repo_.emplace(db_->pool());
  }

  // An article with every optional column filled.
  void article(std::int64_t id, const std::string& url, const std::string& time, int active = 1) {
    // The values follow from the arguments: id 2 with url "new" gives title "Заголовок 2" and
    // image "/img/new.svg", which the tests compare against. The flag is an int, not a bool, so
    // that a test can store values such as 2 or 7. A failed ASSERT leaves only this helper, not
    // the calling test.
    ASSERT_TRUE(
        db_->run("INSERT INTO article (id, url, publish_time, title, preview_text, image, text, "
                 "meta_keywords, meta_desc, is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, url, time, "Заголовок " + std::to_string(id), "Анонс " + std::to_string(id),
                  "/img/" + url + ".svg", "<p>Текст " + std::to_string(id) + "</p>", "ключи", "описание", active}));
  }
  void link(std::int64_t article_id, std::int64_t tag_id) {
    ASSERT_TRUE(db_->run("INSERT INTO article_tag (article_id, tag_id) VALUES (?, ?)", {article_id, tag_id}));
  }

  // Keeps the order of the list, so comparing the result with a literal vector checks the sorting
  // as well as the membership.
  static std::vector<std::int64_t> ids(const std::vector<models::ArticlePreview>& previews) {
    std::vector<std::int64_t> out;
    for (const auto& p : previews) out.push_back(p.ID);
    return out;
  }

  base::Context ctx_;
  // Not owned here; null when no test server is available, in which case SetUp skips the test.
  TestDatabase* db_ = nullptr;
  // Optional because the repository needs the pool, which is known only once SetUp has a database.
  std::optional<repositories::ArticleRepository> repo_;
};

TEST_F(ArticleRepositoryTest, ListsArePublishedOnlyNewestFirst) {
  // With no rows the call must succeed with an empty list, not report an error.
  auto empty = repo_->GetAllPreview(ctx_);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  article(1, "old", "2024-01-10 08:00:00");
  article(2, "new", "2025-06-01 12:30:45");
  // Both rows that must stay out carry later dates than the published ones, so a missing filter
  // would put them at the head of the list. The 2 in the next row shows that only is_active 1
  // counts as published, not any nonzero value.
  article(3, "draft", "2026-01-01 00:00:00", 0);
  article(4, "odd", "2026-02-01 00:00:00", 2);
  auto all = repo_->GetAllPreview(ctx_);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(ids(*all), (std::vector<std::int64_t>{2, 1}));
  const models::ArticlePreview& first = all->front();
  EXPECT_EQ(first.URL, "new");
  EXPECT_EQ(first.PublishTime, "2025-06-01 12:30:45");
  EXPECT_EQ(first.Title, "Заголовок 2");
  EXPECT_EQ(first.PreviewText, (models::NullableString{"Анонс 2", true}));
  EXPECT_EQ(first.Image, (models::NullableString{"/img/new.svg", true}));
}

TEST_F(ArticleRepositoryTest, PreviewsByTag) {
  article(1, "a", "2024-01-01 00:00:00");
  article(2, "b", "2024-02-01 00:00:00");
  article(3, "draft", "2024-03-01 00:00:00", 0);
  link(1, 10);
  link(2, 10);
  link(3, 20);  // carried only by an unpublished article
  struct Case {
    std::int64_t tag;
    std::vector<std::int64_t> expected;
  };
  // Tag 10 gives article 2 before article 1, the newer first. Tag 20 has a link, but only to a
  // draft, and tag 99 has no link at all; both must be a successful empty list.
  const Case cases[] = {{10, {2, 1}}, {20, {}}, {99, {}}};
  for (const Case& c : cases) {
    auto listed = repo_->GetPreviewByTagID(ctx_, c.tag);
    ASSERT_TRUE(listed) << c.tag << ": " << listed.error().message;
    EXPECT_EQ(ids(*listed), c.expected) << c.tag;
  }
}

TEST_F(ArticleRepositoryTest, SingleRowReadsReturnEveryColumn) {
  article(5, "draft", "2024-05-01 10:30:00", 0);
  auto by_id = repo_->GetByID(ctx_, 5);
  // This must be a fatal check: the lines below unwrap twice, first the Result and then the
  // optional inside it, and neither may be empty.
  ASSERT_EQ(outcome_text(by_id), "found");
  EXPECT_EQ((*by_id)->ID, 5);
  EXPECT_EQ((*by_id)->URL, "draft");
  EXPECT_EQ((*by_id)->PublishTime, "2024-05-01 10:30:00");
  EXPECT_EQ((*by_id)->Title, "Заголовок 5");
  EXPECT_EQ((*by_id)->Text, "<p>Текст 5</p>");
  EXPECT_EQ((*by_id)->PreviewText, (models::NullableString{"Анонс 5", true}));
  EXPECT_EQ((*by_id)->Image, (models::NullableString{"/img/draft.svg", true}));
  EXPECT_EQ((*by_id)->MetaKeywords, (models::NullableString{"ключи", true}));
  EXPECT_EQ((*by_id)->MetaDescription, (models::NullableString{"описание", true}));
  EXPECT_FALSE((*by_id)->IsActive);  // unpublished articles are returned too

  auto by_url = repo_->GetByURL(ctx_, "draft");
  ASSERT_EQ(outcome_text(by_url), "found");
  EXPECT_EQ((*by_url)->ID, 5);
}

TEST_F(ArticleRepositoryTest, UnknownArticleIsNothing) {
  article(1, "linux", "2024-01-01 00:00:00");
  struct Case {
    const char* name;
    base::Result<std::optional<models::Article>> result;
  };
  // The three reads run while the array is built, and the loop only judges their results. The last
  // one shows that a URL is matched with regard to letter case: "Linux" must not find "linux".
  Case cases[] = {
      {"unknown id", repo_->GetByID(ctx_, 2)},
      {"unknown url", repo_->GetByURL(ctx_, "nope")},
      {"url in another case", repo_->GetByURL(ctx_, "Linux")},
  };
  for (const Case& c : cases) {
    // A missing article is a successful read holding no value, which callers can tell apart from a
    // database error.
    EXPECT_EQ(outcome_text(c.result), "nothing") << c.name;
  }
}

TEST_F(ArticleRepositoryTest, NullOptionalColumnsReadAsAbsent) {
  // Leaves out preview_text, image, meta_keywords and meta_desc, so that these columns hold NULL.
  ASSERT_TRUE(
      db_->run("INSERT INTO article (id, url, publish_time, title, text, is_active) "
               "VALUES (1, 'bare', '2024-01-01 00:00:00', 'T', 'X', 1)"));
  auto article = repo_->GetByID(ctx_, 1);
  ASSERT_EQ(outcome_text(article), "found");
  // A NULL column must equal a default-built NullableString, unlike a filled one, whose flag is
  // true.
  EXPECT_EQ((*article)->PreviewText, models::NullableString{});
  EXPECT_EQ((*article)->Image, models::NullableString{});
  EXPECT_EQ((*article)->MetaKeywords, models::NullableString{});
  EXPECT_EQ((*article)->MetaDescription, models::NullableString{});
  auto listed = repo_->GetAllPreview(ctx_);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_FALSE(listed->front().PreviewText.Valid);
  EXPECT_FALSE(listed->front().Image.Valid);
}

TEST_F(ArticleRepositoryTest, OddRowsOfAnOlderDatabaseReadOneByOne) {
  // The columns must accept NULL before the updates below can store it; title is used only in the
  // last part of the test.
  ASSERT_TRUE(db_->AllowNull("title"));
  ASSERT_TRUE(db_->AllowNull("text"));
  article(1, "no-text", "2024-01-01 00:00:00");
  ASSERT_TRUE(db_->run("UPDATE article SET text = NULL WHERE id = 1"));
  article(2, "two", "2024-01-02 00:00:00", 2);
  link(1, 7);

  // A NULL text is no reason to leave a list; is_active 2 is not published.
  auto listed = repo_->GetAllPreview(ctx_);
  ASSERT_TRUE(listed) << listed.error().message;
  // Article 2 is the newer one, so its absence comes from the flag value 2 and not from its place
  // in the order.
  EXPECT_EQ(ids(*listed), (std::vector<std::int64_t>{1}));
  auto newest = repo_->GetNewestPublished(ctx_, 10);
  ASSERT_TRUE(newest) << newest.error().message;
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().Text, "");
  EXPECT_EQ(newest->front().PreviewText.String, "Анонс 1");

  // One row is read however odd: the owner opens it to mend it.
  for (auto read : {repo_->GetByID(ctx_, 1), repo_->GetByURL(ctx_, "no-text")}) {
    ASSERT_EQ(outcome_text(read), "found");
    EXPECT_EQ((*read)->Text, "");
    EXPECT_TRUE((*read)->IsActive);
  }
  for (auto read : {repo_->GetByID(ctx_, 2), repo_->GetByURL(ctx_, "two")}) {
    ASSERT_EQ(outcome_text(read), "found");
    EXPECT_FALSE((*read)->IsActive) << "is_active 2 reads as a draft";
  }

  // From here article 1 lacks its title as well as its text. The single read still returns it,
  // with an empty title, while the lists, which held it a moment ago, must drop it.
  ASSERT_TRUE(db_->run("UPDATE article SET title = NULL WHERE id = 1"));
  auto untitled = repo_->GetByID(ctx_, 1);
  ASSERT_EQ(outcome_text(untitled), "found");
  EXPECT_EQ((*untitled)->Title, "");
  // Article 1 is linked to tag 7, so without the missing title both lists would contain it.
  for (auto list : {repo_->GetAllPreview(ctx_), repo_->GetPreviewByTagID(ctx_, 7)}) {
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_TRUE(list->empty()) << "a list leaves out a row without a title";
  }
}

TEST_F(ArticleRepositoryTest, OneOddRowLeavesEveryListWithTheOthers) {
  ASSERT_TRUE(db_->AllowNull("title"));
  // The day is 7 - id, so id 1 gets 2024-01-06 and id 6 gets 2024-01-01. The leading zero in the
  // literal allows one-digit days only.
  for (std::int64_t id = 1; id <= 6; ++id)
    article(id, "a" + std::to_string(id), "2024-01-0" + std::to_string(7 - id) + " 00:00:00");
  // Newest first: ids 1..6 come in that order, so id 5 is the fifth row.
  ASSERT_TRUE(db_->run("UPDATE article SET title = NULL WHERE id = 5"));
  // A zero date, as an older server could store it.
  ASSERT_TRUE(
      db_->run("SET STATEMENT sql_mode = '' FOR UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 2"));
  // The single read hands the zero date over as text, which also proves that the update took
  // effect before the lists are checked.
  ASSERT_EQ((*repo_->GetByID(ctx_, 2))->PublishTime, "0000-00-00 00:00:00");
  for (std::int64_t id = 1; id <= 6; ++id) link(id, 3);
  // Ids 2 (zero date) and 5 (no title) are missing; the rows after each of them must still arrive.
  const std::vector<std::int64_t> sound{1, 3, 4, 6};
  auto all = repo_->GetAllPreview(ctx_);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(ids(*all), sound);
  auto tagged = repo_->GetPreviewByTagID(ctx_, 3);
  ASSERT_TRUE(tagged) << tagged.error().message;
  EXPECT_EQ(ids(*tagged), sound);
  // The limit of 10 is above the six rows, so it cannot be what removes a row.
  for (auto full : {repo_->GetNewestPublished(ctx_, 10), repo_->GetNewestPublishedByTagID(ctx_, 3, 10)}) {
    ASSERT_TRUE(full) << full.error().message;
    std::vector<std::int64_t> got;
    for (const auto& a : *full) got.push_back(a.ID);
    EXPECT_EQ(got, sound);
  }
  // Nothing is left borrowed.
  EXPECT_EQ(db_->pool().stats().open, db_->pool().stats().idle);
}

TEST_F(ArticleRepositoryTest, CancelledContextFailsEveryCall) {
  article(1, "a", "2024-01-01 00:00:00");
  auto ctx = base::Context::cancellable();
  ctx.cancel();
  // Takes the expected error from the context itself, so the test requires the reads to pass it on
  // unchanged without spelling out its text.
  const base::Error cancelled = ctx.check().error();
  EXPECT_EQ(repo_->GetAllPreview(ctx).error(), cancelled);
  EXPECT_EQ(repo_->GetPreviewByTagID(ctx, 1).error(), cancelled);
  EXPECT_EQ(repo_->GetByID(ctx, 1).error(), cancelled);
  EXPECT_EQ(repo_->GetByURL(ctx, "a").error(), cancelled);
}

}  // namespace

namespace {

TEST_F(ArticleRepositoryTest, AdminListingHoldsDraftsTooNewestFirst) {
  article(1, "old", "2024-01-10 08:00:00");
  article(2, "draft", "2026-01-01 00:00:00", 0);
  article(3, "new", "2025-06-01 12:30:45");
  article(4, "same-time", "2025-06-01 12:30:45");
  auto listing = repo_->GetAllListing(ctx_);
  ASSERT_TRUE(listing) << listing.error().message;
  std::vector<std::int64_t> order;
  for (const auto& entry : *listing) order.push_back(entry.ID);
  // Articles 3 and 4 share a publish time, so the higher id decides and 4 comes before 3. The
  // draft leads because its date is the latest.
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 4, 3, 1})) << "equal times: the later article first";
  EXPECT_FALSE(listing->front().IsActive);
  EXPECT_EQ(listing->front().URL, "draft");
  EXPECT_EQ(listing->front().Title, "Заголовок 2");
  EXPECT_EQ(listing->front().PublishTime, "2026-01-01 00:00:00");
  EXPECT_TRUE(listing->back().IsActive);
}

TEST_F(ArticleRepositoryTest, AdminListingMarksRowsItCannotReadAndKeepsThem) {
  ASSERT_TRUE(db_->AllowNull("title"));
  ASSERT_TRUE(db_->AllowNull("url"));
  article(1, "sound", "2024-01-01 00:00:00");
  article(2, "flag", "2024-01-02 00:00:00", 2);
  article(3, "untitled", "2024-01-03 00:00:00", 0);
  ASSERT_TRUE(db_->run("UPDATE article SET title = NULL WHERE id = 3"));
  // This row gets two faults, a flag of 7 and, after the update, a NULL url, to show how several
  // problems are reported together.
  article(4, "nowhere", "2024-01-04 00:00:00", 7);
  ASSERT_TRUE(db_->run("UPDATE article SET url = NULL WHERE id = 4"));
  auto listing = repo_->GetAllListing(ctx_);
  ASSERT_TRUE(listing) << listing.error().message;
  ASSERT_EQ(listing->size(), 4u);
  // Newest first puts ids 4, 3, 2, 1 at indexes 0 to 3, which the checks below rely on.
  const auto& nowhere = (*listing)[0];
  EXPECT_EQ(nowhere.ID, 4);
  EXPECT_EQ(nowhere.URL, "");
  EXPECT_EQ(nowhere.Title, "Заголовок 4");
  // The problems are joined with "; ", the url before the flag, and the text quotes the stored
  // flag value. The readable title is still filled in.
  EXPECT_EQ(nowhere.Problem, "url пусто (NULL); is_active = «7», а нужно 0 или 1");
  EXPECT_EQ((*listing)[1].Problem, "title пусто (NULL)");
  EXPECT_EQ((*listing)[1].URL, "untitled");
  EXPECT_EQ((*listing)[2].Problem, "is_active = «2», а нужно 0 или 1");
  EXPECT_FALSE((*listing)[2].IsActive);
  // An empty Problem marks a row that was read without trouble.
  EXPECT_EQ((*listing)[3].Problem, "");
  EXPECT_TRUE((*listing)[3].IsActive);
}

}  // namespace
