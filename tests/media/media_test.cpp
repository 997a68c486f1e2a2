/*
 * Checks the path of an uploaded picture: its type is told from its leading bytes, its name from a
 * hash of its content, and then it goes to the repository. A recording repository stands in for
 * the database, so the tests can see what was written and make a write fail. The in-memory cache
 * of files is tested apart from that, with its cap in bytes, its order of eviction and the shared
 * ownership of what it hands out.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "services/media/hot_media.hpp"
#include "services/media/image_type.hpp"
#include "services/media/store_upload.hpp"

namespace {

using namespace std::string_literals;

// The type decides what may be stored, so the table holds near misses beside the accepted formats:
// an SVG with a script in it, a RIFF that holds sound, and a PNG pushed back by one space, which
// shows that signatures count at the very start only.
TEST(ImageTypeTest, TellsThePictureFromItsBytes) {
  struct Case {
    std::string_view label;
    std::string bytes;
    std::string_view type;  // "" = refused
  };
  // The s suffix matters for samples with zero bytes: built from a plain literal, the string would
  // end at the first \0 and lose the part being tested. The array size is fixed, so a new row
  // needs a larger number.
  const std::array<Case, 14> cases{{
      {"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"gif89a", "GIF89a\x01\x00"s, "image/gif"},
      {"gif87a", "GIF87a\x01\x00"s, "image/gif"},
      {"webp lossy", "RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0"s, "image/webp"},
      {"webp lossless", "RIFF\x24\0\0\0WEBPVP8L\x18\0\0\0"s, "image/webp"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", ""},
      {"svg after an xml declaration", "<?xml version=\"1.0\"?><svg/>", ""},
      {"html", "<!DOCTYPE html><html>", ""},
      {"a riff that is not webp", "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0"s, ""},
      {"a png signature alone", "\x89PNG\r\n\x1A\n"s, ""},
      {"text", "just text", ""},
      {"empty", "", ""},
      {"png bytes behind a prefix", " \x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, ""},
  }};
  for (const auto& c : cases) {
    auto type = media::ImageTypeOf(c.bytes);
    if (c.type.empty()) {
      EXPECT_FALSE(type) << c.label;
    } else {
      ASSERT_TRUE(type) << c.label;
      EXPECT_EQ(type->contentType, c.type) << c.label;
    }
  }
}

TEST(StoreUploadTest, NamesComeFromTheContent) {
  const std::string a = media::NameOf("one", "png");
  // 32 hex digits, a dot and a three-letter extension make 36. The digits are the first half of
  // the SHA-256, so equal content gets an equal name and an upload made twice maps to one name.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(a.ends_with(".png"));
  EXPECT_EQ(a, media::NameOf("one", "png"));
  EXPECT_NE(a, media::NameOf("two", "png"));
  // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223.
  EXPECT_EQ(media::NameOf("abc", "gif"), "ba7816bf8f01cfea414140de5dae2223.gif");
}

// Records what Add is given and fails on request. The other methods return an error, so a
// StoreUpload that began to call one of them would not pass unnoticed.
class RecordingRepository final : public interfaces::IMediaRepository {
 public:
  base::Result<bool> Add(const base::Context&, const models::Media& m) const override {
    if (failWith) return base::fail(*failWith);
    added.push_back(m);
    return true;
  }
  base::Status Remove(const base::Context&, std::string_view) const override { return base::fail("not used"); }
  base::Result<std::optional<models::Media>> GetByName(const base::Context&, std::string_view) const override {
    return base::fail("not used");
  }
  base::Result<std::vector<std::string>> GetNamesAfter(const base::Context&, std::string_view,
                                                       std::int64_t) const override {
    return base::fail("not used");
  }
  // Mutable because the interface declares Add const, while the test needs to keep what was
  // passed.
  mutable std::vector<models::Media> added;
  std::optional<base::Error> failWith;
};

TEST(StoreUploadTest, StoresPicturesAndRefusesTheRest) {
  RecordingRepository repository;
  // The signature plus the start of the IHDR chunk is enough to be taken as a PNG; no decodable
  // picture is needed.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
  auto stored = media::StoreUpload(base::Context{}, repository, png);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->Name, media::NameOf(png, "png"));
  EXPECT_TRUE(stored->Added);
  ASSERT_EQ(repository.added.size(), 1u);
  EXPECT_EQ(repository.added[0].Name, stored->Name);
  EXPECT_EQ(repository.added[0].Type, "image/png");
  EXPECT_EQ(repository.added[0].Bytes, png);

  auto svg = media::StoreUpload(base::Context{}, repository, "<svg/>");
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error(), media::NotAnImage);
  EXPECT_EQ(repository.added.size(), 1u);  // nothing written for a refusal

  // The error keeps a pointer to its domain, so the domain has static storage and outlives the
  // copies being passed around.
  static constexpr base::ErrorDomain kDatabase{"database"};
  repository.failWith = base::Error{.message = "db down", .code = 2013, .domain = &kDatabase};
  auto failed = media::StoreUpload(base::Context{}, repository, png);
  ASSERT_FALSE(failed);
  // The repository's error comes back unchanged, code and domain included, and is not turned into
  // NotAnImage: the caller can tell a bad picture from a failing database.
  EXPECT_EQ(failed.error(), repository.failWith);
}

// The body length is the size that the cache weighs, so a test sets its byte counts here; the
// letters themselves don't matter.
std::shared_ptr<const media::HotFile> file(std::string name, std::size_t size) {
  auto f = std::make_shared<media::HotFile>();
  f->name = std::move(name);
  f->body = http::KeptBody::make(std::string(size, 'x'), "image/png");
  return f;
}

TEST(HotMediaTest, KeepsTheMostRecentlyUsedWithinTheCap) {
  media::HotMedia hot(100);
  hot.Put(file("a", 40));
  hot.Put(file("b", 40));
  // This read is part of the setup: without it a would be the oldest and leave in place of b.
  // Adding c makes 40 + 40 + 40 = 120, over the cap of 100, and dropping b brings it down to 80.
  ASSERT_NE(hot.Get("a"), nullptr);  // a is now the most recent
  hot.Put(file("c", 40));            // b leaves
  EXPECT_EQ(hot.Get("b"), nullptr);
  EXPECT_NE(hot.Get("a"), nullptr);
  EXPECT_NE(hot.Get("c"), nullptr);
  EXPECT_EQ(hot.Bytes(), 80u);

  hot.Put(file("big", 101));  // larger than the cap: never kept, nothing dropped
  EXPECT_EQ(hot.Get("big"), nullptr);
  EXPECT_EQ(hot.Bytes(), 80u);

  // The limit is inclusive: 100 fits a cap of 100, but only once the 80 bytes of a and c are gone.
  hot.Put(file("whole", 100));  // the cap exactly: everything else leaves
  EXPECT_NE(hot.Get("whole"), nullptr);
  EXPECT_EQ(hot.Get("a"), nullptr);
  EXPECT_EQ(hot.Bytes(), 100u);
}

TEST(HotMediaTest, AFileHandedOutOutlivesItsEviction) {
  media::HotMedia hot(10);
  hot.Put(file("a", 10));
  // The cache and the caller share ownership, so dropping a from the cache frees nothing while
  // this pointer is held. A response still being sent thus keeps its bytes.
  auto held = hot.Get("a");
  hot.Put(file("b", 10));
  EXPECT_EQ(hot.Get("a"), nullptr);
  EXPECT_EQ(held->body->bytes().size(), 10u);
}

TEST(HotMediaTest, ACapOfZeroKeepsNothing) {
  media::HotMedia hot(0);
  hot.Put(file("a", 1));
  EXPECT_EQ(hot.Get("a"), nullptr);
  // Zero bytes fit a cap of zero, so the rule is the same comparison of sizes and not a separate
  // switch for the cache.
  hot.Put(file("empty", 0));
  EXPECT_NE(hot.Get("empty"), nullptr);
}

}  // namespace
