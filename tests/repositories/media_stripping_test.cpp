#include "repositories/media_stripping.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/stripped_original.hpp"
#include "mysql/rows.hpp"
#include "test_database.hpp"

// Files uploaded before originals were stripped: the one-time step strips
// each once, under its own name, and leaves what it cannot walk as it was.
namespace {

using namespace std::string_literals;

// A JPEG's blocks, written out: a location in EXIF, one table, a scan, the end
// and a file appended after it.
const std::string kHead = "\xFF\xD8"s;
const std::string kGps =
    "\xFF\xE1\0\x1B"
    "Exif\0\0MM\0\x2A\0\0\0\x08\0\0GPS 55 45"s;
const std::string kBody =
    "\xFF\xDB\0\x04\0\x01\xFF\xDA\0\x04\x01\x01"
    "ab\xFF\xD9"s;
const std::string kTail = "PK\x03\x04<?php ?>"s;

class MediaStrippingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = repositories_test::test_database();
    if (!db_) GTEST_SKIP() << repositories_test::kNoServer;
    ASSERT_TRUE(db_->reset_tables());
  }

  void insert(const std::string& name, const std::string& bytes, int stripped) {
    ASSERT_TRUE(
        db_->run("INSERT INTO media (name, type, bytes, created_at, stripped) VALUES (?, 'image/jpeg', ?, "
                 "UTC_TIMESTAMP(), ?)",
                 {name, bytes, stripped}));
  }
  std::string bytesOf(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(db_->pool().queryRow(base::Context{}, "SELECT bytes FROM media WHERE name = ?", {name}).scan(bytes));
    return bytes;
  }
  std::int64_t markOf(const std::string& name) {
    std::int64_t mark = -1;
    EXPECT_TRUE(db_->pool().queryRow(base::Context{}, "SELECT stripped FROM media WHERE name = ?", {name}).scan(mark));
    return mark;
  }

  repositories_test::TestDatabase* db_ = nullptr;
};

TEST_F(MediaStrippingTest, OldUploadsAreStrippedOnceUnderTheirNames) {
  insert("old.jpg", kHead + kGps + kBody + kTail, 0);
  insert("cut.jpg", kHead + kGps, 0);          // cannot be walked to its end
  insert("new.jpg", kHead + kGps + kBody, 1);  // marked: never read again
  auto count = repositories::StripStoredMedia(db_->pool(), image::strippedOriginal);
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(count->Stripped, 1u);
  EXPECT_EQ(count->KeptAsTheyWere, 1u);
  EXPECT_EQ(bytesOf("old.jpg"), kHead + kBody);
  EXPECT_EQ(markOf("old.jpg"), 1);
  EXPECT_EQ(bytesOf("cut.jpg"), kHead + kGps);
  EXPECT_EQ(markOf("cut.jpg"), 2);
  EXPECT_EQ(bytesOf("new.jpg"), kHead + kGps + kBody);

  auto again = repositories::StripStoredMedia(db_->pool(), [](std::string_view) -> std::optional<std::string> {
    ADD_FAILURE() << "a marked row was read again";
    return std::nullopt;
  });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Stripped + again->KeptAsTheyWere, 0u);
}

}  // namespace
