/*
 * Feeds ready-made picture variants to the cover store and looks at what is left in two in-memory
 * repositories. The media one can be told to fail at a chosen write and the picture one to fail
 * outright, which lets the tests stop an upload at different points. Since file names follow from
 * content, repeating an upload meets the same names again, and the repository's answer about
 * whether a row was new decides what may be taken back.
 */
#include "services/cover/covers.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "helpers/cover.hpp"
#include "services/media/store_upload.hpp"

// Storing a cover: the original, six copies, the picture's row. A write that
// fails part-way must take back what the upload stored, and only that.
namespace {

using namespace std::string_literals;

static constexpr base::ErrorDomain kDatabase{"database"};
// Tests compare the returned error with this one, so the store has to hand a repository's error on
// unchanged.
const base::Error kLost{.message = "connection lost", .code = 2013, .domain = &kDatabase};

// Media rows in memory; the write numbered `failAt` (from 1) fails.
class MediaRows final : public interfaces::IMediaRepository {
 public:
  base::Result<bool> Add(const base::Context&, const models::Media& m) const override {
    // Attempts are numbered from 1, so the default `failAt` of 0 never matches. The failing write
    // stores nothing.
    if (++writes == failAt) return base::fail(kLost);
    // `second` is false when the name is already present, and the existing row is kept. That is
    // how an uploader can tell its own files from earlier ones.
    return rows.emplace(m.Name, m.Bytes).second;
  }
  base::Status Remove(const base::Context&, std::string_view name) const override {
    rows.erase(std::string(name));
    return {};
  }
  base::Result<std::optional<models::Media>> GetByName(const base::Context&, std::string_view) const override {
    return base::fail("not used");
  }
  base::Result<std::vector<std::string>> GetNamesAfter(const base::Context&, std::string_view,
                                                       std::int64_t) const override {
    return base::fail("not used");
  }
  // Mutable because the interface declares its writing methods const.
  mutable std::map<std::string, std::string> rows;
  mutable int writes = 0;
  int failAt = 0;
};

class PictureRows final : public interfaces::IPictureRepository {
 public:
  base::Status Add(const base::Context&, const models::Picture& p) const override {
    if (fail) return base::fail(kLost);
    rows.emplace(p.Name, p.Widths);
    return {};
  }
  base::Result<std::optional<models::Picture>> GetByName(const base::Context&, std::string_view) const override {
    return base::fail("not used");
  }
  base::Result<std::vector<models::Picture>> GetForPublished(const base::Context&) const override {
    return base::fail("not used");
  }
  mutable std::map<std::string, std::string> rows;
  bool fail = false;
};

// The `s` suffix keeps the full length; built from a plain literal, the string would end at the
// first zero byte.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR stripped"s;

image::Variants variants() {
  image::Variants v{.width = 2000, .height = 1500, .original = kPng};
  for (int width : cover::kWidths) {
    // Heights keep the 4:3 shape of the 2000 by 1500 original, so width 960 gets 720. The bytes
    // are labels that let a test recognise each copy.
    v.files.push_back({image::Format::webp, width, width * 3 / 4, "webp " + std::to_string(width)});
    v.files.push_back({image::Format::jpeg, width, width * 3 / 4, "jpeg " + std::to_string(width)});
  }
  return v;
}

const cover::Covers& covers() {
  // The worker's path does not exist, which does no harm here because `Store` is given variants
  // that are already made.
  static const cover::Covers made(image::Worker({.path = "/nonexistent"}), {});
  return made;
}

TEST(CoversTest, StoresTheWorkersOriginalItsCopiesAndItsRow) {
  MediaRows media;
  PictureRows pictures;
  auto name = covers().Store(base::Context{}, media, pictures, variants());
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, media::NameOf(kPng, "png"));
  // One original plus two formats at each of three widths: 1 + 2 * 3 = 7.
  EXPECT_EQ(media.rows.size(), 7u);
  EXPECT_EQ(media.rows[*name], kPng);
  EXPECT_EQ(media.rows[helpers::CoverVariantName(*name, 960, "webp")], "webp 960");
  EXPECT_EQ(pictures.rows[*name], "480,960,1600");
}

TEST(CoversTest, AnUploadThatFailsPartWayLeavesNothing) {
  const struct {
    const char* name;
    int failAt;  // media write that fails, 0 for none
    bool rowFails;
  } cases[] = {
      {"the original", 1, false},  {"the first copy", 2, false},   {"the fourth copy", 5, false},
      {"the last copy", 7, false}, {"the picture's row", 0, true},
  };
  for (const auto& c : cases) {
    MediaRows media;
    media.failAt = c.failAt;
    PictureRows pictures;
    pictures.fail = c.rowFails;
    auto stored = covers().Store(base::Context{}, media, pictures, variants());
    ASSERT_FALSE(stored) << c.name;
    EXPECT_EQ(stored.error(), kLost) << c.name;
    EXPECT_TRUE(media.rows.empty()) << c.name << ": " << media.rows.size() << " files left";
    EXPECT_TRUE(pictures.rows.empty()) << c.name;
  }
}

// The same picture uploaded again, its row failing this time: the files the
// first upload stored are still in use and stay.
TEST(CoversTest, AFailedUploadKeepsWhatAnEarlierOneStored) {
  MediaRows media;
  PictureRows pictures;
  ASSERT_TRUE(covers().Store(base::Context{}, media, pictures, variants()));
  pictures.fail = true;
  EXPECT_FALSE(covers().Store(base::Context{}, media, pictures, variants()));
  // In the second upload each `Add` reports an existing name, so none of the seven files belongs
  // to it and none may be removed.
  EXPECT_EQ(media.rows.size(), 7u);
}

}  // namespace
