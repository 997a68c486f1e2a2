/*
 * Runs the media repository against a real database, with freshly made tables for each case. The
 * cases write through the repository and read back through GetByName, going round it with plain
 * SQL only to backdate a row. Between them they fix what a caller may rely on: bytes come back
 * unchanged, a name that is already stored keeps its row, and removing or looking up a missing
 * name is not an error.
 */
#include "repositories/media_repository.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "outcome_text.hpp"
#include "services/coherence/own_raises.hpp"
#include "test_database.hpp"

namespace {

class MediaRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
    repo_ = repositories::NewMediaRepository(db_->pool(), raises_);
  }

  // Passed to the repository in SetUp; declared before repo_, so it is destroyed after it.
  coherence::OwnRaises raises_;
  repositories_test::TestDatabase* db_ = nullptr;
  std::unique_ptr<interfaces::IMediaRepository> repo_;
};

TEST_F(MediaRepositoryTest, StoresBytesAsTheyAreAndReadsThemBack) {
  std::string bytes;
  // 7 and 256 share no factor, so each 256 steps pass through each byte value once, NUL and quotes
  // included.
  for (int i = 0; i < 3 * 256 * 1024; ++i) bytes += static_cast<char>(i * 7);  // every byte value, 768 KiB
  const std::time_t before = std::time(nullptr);
  // The last field is given as 0, yet the row reads back with a time near the present.
  ASSERT_TRUE(repo_->Add(base::Context{}, {"0123456789abcdef0123456789abcdef.png", "image/png", bytes, 0}));

  auto read = repo_->GetByName(base::Context{}, "0123456789abcdef0123456789abcdef.png");
  ASSERT_EQ(repositories_test::outcome_text(read), "found");
  EXPECT_EQ((*read)->Type, "image/png");
  // Compared inside EXPECT_TRUE, so a mismatch does not print 768 KiB of binary.
  EXPECT_TRUE((*read)->Bytes == bytes);
  EXPECT_GE((*read)->Time, before - 1);  // stored in UTC, read back as seconds since 1970
  EXPECT_LE((*read)->Time, std::time(nullptr) + 1);
}

TEST_F(MediaRepositoryTest, TheSameNameAgainKeepsTheFirstRow) {
  auto first = repo_->Add(base::Context{}, {"a.png", "image/png", "first", 0});
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first) << "stored now";
  // Backdates the row, so a second Add that rewrote it would show as a newer time.
  ASSERT_TRUE(db_->run("UPDATE media SET created_at = '2020-01-02 03:04:05'"));
  auto again = repo_->Add(base::Context{}, {"a.png", "image/png", "first", 0});
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "found there";
  auto read = repo_->GetByName(base::Context{}, "a.png");
  ASSERT_EQ(repositories_test::outcome_text(read), "found");
  EXPECT_EQ((*read)->Time, 1577934245);  // 2020-01-02 03:04:05 UTC
}

TEST_F(MediaRepositoryTest, RemoveTakesTheRowAndMissesQuietly) {
  ASSERT_TRUE(repo_->Add(base::Context{}, {"a.png", "image/png", "bytes", 0}));
  ASSERT_TRUE(repo_->Remove(base::Context{}, "a.png"));
  EXPECT_EQ(repositories_test::outcome_text(repo_->GetByName(base::Context{}, "a.png")), "nothing");
  // The row is already gone here, and removing it again still succeeds.
  EXPECT_TRUE(repo_->Remove(base::Context{}, "a.png"));
}

TEST_F(MediaRepositoryTest, UnknownNameIsNothing) {
  EXPECT_EQ(repositories_test::outcome_text(repo_->GetByName(base::Context{}, "missing.png")), "nothing");
}

}  // namespace
