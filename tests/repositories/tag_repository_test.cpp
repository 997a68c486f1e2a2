/*
 * Exercises the tag repository on a real database, with tables recreated before each case. Rows
 * are planted with plain SQL through the fixture's helpers, so the reads are tested without
 * leaning on the repository's own writes, and what the writes did is then read back through the
 * repository. Two views of "used" run through the cases: one listing looks only at published
 * articles, while IsUsed looks at bare links, even those of drafts or of tags that have no row.
 */
#include "repositories/tag_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "outcome_text.hpp"
#include "services/coherence/own_raises.hpp"
#include "test_database.hpp"

namespace {

using repositories_test::outcome_text;
using repositories_test::TestDatabase;

class TagRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
    repo_.emplace(db_->pool(), raises_);
  }

  // Takes the url before the name, while models::Tag is filled with the name before the url;
  // swapping them compiles, as both are strings.
  void tag(std::int64_t id, const std::string& url, const std::string& name) {
    ASSERT_TRUE(db_->run("INSERT INTO tag (id, url, tag) VALUES (?, ?, ?)", {id, url, name}));
  }
  // The url is built from the id, article 3 becoming "a3", so articles with different ids do not
  // collide on it.
  void article(std::int64_t id, int active) {
    ASSERT_TRUE(
        db_->run("INSERT INTO article (id, url, publish_time, title, text, is_active) "
                 "VALUES (?, ?, '2024-01-01 00:00:00', 'T', 'X', ?)",
                 {id, "a" + std::to_string(id), active}));
  }
  // Neither end has to exist as a row: blog() links article 3 to tag 9, which is never inserted,
  // and the insert must succeed.
  void link(std::int64_t article_id, std::int64_t tag_id) {
    ASSERT_TRUE(db_->run("INSERT INTO article_tag (article_id, tag_id) VALUES (?, ?)", {article_id, tag_id}));
  }

  // Tag IDs of a list, sorted: the statements themselves do not sort.
  static std::vector<std::int64_t> ids(const base::Result<std::vector<models::Tag>>& tags) {
    std::vector<std::int64_t> out;
    // An error becomes {-1}, so a failed read cannot pass for an empty list.
    if (!tags) return {-1};
    for (const auto& t : *tags) out.push_back(t.ID);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Tags and links used by most cases: tag 1 on two published articles, tag 2
  // only on an unpublished one, tag 3 on nothing; a link names tag 9, which
  // does not exist.
  void blog() {
    tag(1, "cpp", "C++");
    tag(2, "drafts", "Черновики");
    tag(3, "unused", "Пусто");
    article(1, 1);
    article(2, 1);
    article(3, 0);
    link(1, 1);
    link(2, 1);
    link(3, 2);
    link(3, 9);
  }

  base::Context ctx_;
  coherence::OwnRaises raises_;
  TestDatabase* db_ = nullptr;
  // Optional because the repository needs the pool, which is known only once SetUp has found the
  // database.
  std::optional<repositories::TagRepository> repo_;
};

TEST_F(TagRepositoryTest, Lists) {
  // On empty tables the lists must succeed and be empty; a failure would show as {-1}.
  EXPECT_EQ(ids(repo_->GetAll(ctx_)), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(repo_->GetAllUsed(ctx_)), std::vector<std::int64_t>{});
  blog();
  struct Case {
    const char* name;
    base::Result<std::vector<models::Tag>> result;
    std::vector<std::int64_t> expected;
  };
  // The calls run while this array is filled, after blog(). Tag 1 sits on articles 1 and 2 but
  // must be listed once, and article 3 must give only tag 2, because its other link leads to no
  // tag row.
  Case cases[] = {
      {"all", repo_->GetAll(ctx_), {1, 2, 3}},
      {"used by published articles, once each", repo_->GetAllUsed(ctx_), {1}},
      {"of an unpublished article, dangling link ignored", repo_->GetByArticleID(ctx_, 3), {2}},
      {"of a published article", repo_->GetByArticleID(ctx_, 2), {1}},
      {"of an unknown article", repo_->GetByArticleID(ctx_, 42), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.result), c.expected) << c.name;
  }
  // The table above compares only IDs, so one tag is checked in full to catch swapped columns.
  auto all = repo_->GetAll(ctx_);
  ASSERT_TRUE(all);
  auto cpp = std::find_if(all->begin(), all->end(), [](const models::Tag& t) { return t.ID == 1; });
  ASSERT_NE(cpp, all->end());
  EXPECT_EQ(cpp->URL, "cpp");
  EXPECT_EQ(cpp->Tag, "C++");
}

TEST_F(TagRepositoryTest, SingleRowReads) {
  blog();
  auto by_id = repo_->GetByID(ctx_, 2);
  ASSERT_EQ(outcome_text(by_id), "found");
  EXPECT_EQ((*by_id)->ID, 2);
  EXPECT_EQ((*by_id)->URL, "drafts");
  EXPECT_EQ((*by_id)->Tag, "Черновики");
  auto by_url = repo_->GetByURL(ctx_, "cpp");
  ASSERT_EQ(outcome_text(by_url), "found");
  EXPECT_EQ((*by_url)->ID, 1);

  struct Case {
    const char* name;
    base::Result<std::optional<models::Tag>> result;
  };
  // Looking up a url is case-sensitive: "CPP" must not find the stored "cpp".
  Case cases[] = {
      {"unknown id", repo_->GetByID(ctx_, 99)},
      {"unknown url", repo_->GetByURL(ctx_, "go")},
      {"url in another case", repo_->GetByURL(ctx_, "CPP")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_text(c.result), "nothing") << c.name;
  }
}

TEST_F(TagRepositoryTest, IsUsedCountsEveryLink) {
  blog();
  struct Case {
    std::int64_t tag;
    bool expected;
  };
  // Tag 2 counts though its only article is unpublished, and tag 9 though it has no row, since the
  // link alone decides. Tag 3 exists without a link and 77 is unknown, so both are unused.
  const Case cases[] = {{1, true}, {2, true}, {3, false}, {9, true}, {77, false}};
  for (const Case& c : cases) {
    auto used = repo_->IsUsed(ctx_, c.tag);
    ASSERT_TRUE(used) << c.tag << ": " << used.error().message;
    EXPECT_EQ(*used, c.expected) << c.tag;
  }
}

TEST_F(TagRepositoryTest, AddLetsTheDatabaseChooseTheID) {
  // Occupies ID 1 in the fresh table, so the next generated ID is 2 and the 42 passed to Add must
  // be ignored.
  tag(1, "cpp", "C++");
  ASSERT_EQ(outcome_text(repo_->Add(ctx_, models::Tag{42, "Базы данных", "databases"})), "stored");
  auto added = repo_->GetByURL(ctx_, "databases");
  ASSERT_EQ(outcome_text(added), "found");
  EXPECT_EQ((*added)->Tag, "Базы данных");
  EXPECT_NE((*added)->ID, 42);
  EXPECT_EQ((*added)->ID, 2);
  EXPECT_EQ(outcome_text(repo_->GetByID(ctx_, 42)), "nothing");
  // A url differing only in case is another url.
  EXPECT_EQ(outcome_text(repo_->Add(ctx_, models::Tag{0, "C++ заглавными", "CPP"})), "stored");
}

// The database's unique url is the refusal, whichever write meets it, and
// the write stores nothing and raises no version.
TEST_F(TagRepositoryTest, ATakenURLIsRefusedAndStoresNothing) {
  tag(1, "cpp", "C++");
  tag(2, "go", "Go");
  // Empties the record before the writes, so the check at the end sees only what the two refused
  // ones raised.
  raises_.Take();
  const struct {
    const char* write;
    base::Result<repositories::WriteOutcome> outcome;
  } cases[] = {
      {"add", repo_->Add(ctx_, models::Tag{0, "Другой", "cpp"})},
      {"update to another's url", repo_->Update(ctx_, models::Tag{2, "Go", "cpp"})},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(c.outcome), "addressTaken") << c.write;
  EXPECT_EQ(ids(repo_->GetAll(ctx_)), (std::vector<std::int64_t>{1, 2}));
  // The refused update must leave tag 2 with its old url; the ID list above would not show such a
  // change.
  auto go = repo_->GetByID(ctx_, 2);
  ASSERT_EQ(outcome_text(go), "found");
  EXPECT_EQ((*go)->URL, "go");
  EXPECT_TRUE(raises_.Take().empty());
}

TEST_F(TagRepositoryTest, UpdateChangesNameAndURLOfThatRowOnly) {
  tag(1, "cpp", "C++");
  tag(2, "go", "Go");
  ASSERT_EQ(outcome_text(repo_->Update(ctx_, models::Tag{1, "C++23", "cpp23"})), "stored");
  auto changed = repo_->GetByID(ctx_, 1);
  ASSERT_EQ(outcome_text(changed), "found");
  EXPECT_EQ((*changed)->Tag, "C++23");
  EXPECT_EQ((*changed)->URL, "cpp23");
  EXPECT_EQ((*repo_->GetByID(ctx_, 2))->Tag, "Go");

  // Updating an ID that has no row reports "stored", not "notFound", and inserts nothing. A caller
  // cannot learn from this outcome whether the tag existed.
  EXPECT_EQ(outcome_text(repo_->Update(ctx_, models::Tag{404, "Никто", "nobody"})), "stored");
  EXPECT_EQ(ids(repo_->GetAll(ctx_)), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(outcome_text(repo_->GetByURL(ctx_, "nobody")), "nothing");
}

TEST_F(TagRepositoryTest, DeleteRemovesTheTagButNotItsLinks) {
  blog();
  // Deleting an unknown ID succeeds and leaves the other tags in place.
  ASSERT_TRUE(repo_->Delete(ctx_, 404));
  EXPECT_EQ(ids(repo_->GetAll(ctx_)), (std::vector<std::int64_t>{1, 2, 3}));

  ASSERT_TRUE(repo_->Delete(ctx_, 1));
  EXPECT_EQ(outcome_text(repo_->GetByID(ctx_, 1)), "nothing");
  // The link row outlives the tag, yet the lists leave it out because there is no tag to return.
  // IsUsed still answers true, as it looks at the link.
  EXPECT_EQ(ids(repo_->GetByArticleID(ctx_, 1)), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(repo_->GetAllUsed(ctx_)), std::vector<std::int64_t>{});
  auto still_linked = repo_->IsUsed(ctx_, 1);
  ASSERT_TRUE(still_linked);
  EXPECT_TRUE(*still_linked);
}

TEST_F(TagRepositoryTest, CancelledContextFailsEveryCall) {
  blog();
  auto ctx = base::Context::cancellable();
  ctx.cancel();
  // The context's own error is the expected value, so each call must hand it back unchanged, not
  // wrapped or replaced by a database error.
  const base::Error cancelled = ctx.check().error();
  EXPECT_EQ(repo_->GetAll(ctx).error(), cancelled);
  EXPECT_EQ(repo_->GetAllUsed(ctx).error(), cancelled);
  EXPECT_EQ(repo_->GetByArticleID(ctx, 1).error(), cancelled);
  EXPECT_EQ(repo_->GetByID(ctx, 1).error(), cancelled);
  EXPECT_EQ(repo_->GetByURL(ctx, "cpp").error(), cancelled);
  auto used = repo_->IsUsed(ctx, 1);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error(), cancelled);
  EXPECT_EQ(repo_->Add(ctx, models::Tag{0, "x", "x"}).error(), cancelled);
  EXPECT_EQ(repo_->Update(ctx, models::Tag{1, "x", "x"}).error(), cancelled);
  EXPECT_EQ(repo_->Delete(ctx, 1).error(), cancelled);
  // Read through the fixture's live context, since the cancelled one would fail here too. The IDs
  // show that nothing was added or deleted; they would not reveal a changed name.
  EXPECT_EQ(ids(repo_->GetAll(ctx_)), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
