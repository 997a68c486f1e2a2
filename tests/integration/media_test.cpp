// Uploaded pictures served back over real sockets: /media/<name> from the
// database, with their type and caching headers.

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "blog_test.hpp"
#include "http_client.hpp"
#include "image/stripped_original.hpp"

namespace {

using namespace testing_support;

// A real 1x1 PNG (68 bytes), written into the table as a hex literal.
constexpr const char* kPngHex =
    "89504E470D0A1A0A0000000D4948445200000001000000010806000000"
    "1F15C4890000000D49444154789C6360000000000200015E2A8F5B0000000049454E44AE426082";
// The stem is 32 lower-case hex digits. Tests below rely on that shape when they cut a stem out of
// an address or spell the name wrongly.
constexpr const char* kPngName = "57c6e790148c7bd7a9fdaf321d47c6f7.png";

// Takes two digits at a time, so "89" becomes the byte 137. An odd last digit is dropped, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Puts the picture straight into the table, so these tests cover serving alone, without the upload
// form. Each test starts the server itself, since one of them needs its own settings.
class MediaSite : public BlogTest {
 protected:
  void SetUp() override {
    // A statement that changes nothing: the tests need the tables but no articles.
    prepareDatabase("SELECT 1");
    // A skip or a fatal failure inside prepareDatabase does not leave this method, and without a
    // prepared database the insert below has nothing to work on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db->exec(std::string("INSERT INTO media (name, type, bytes, created_at) VALUES ('") + kPngName +
                         "', 'image/png', X'" + kPngHex + "', '2024-05-07 10:00:00')"))
        << db->error();
  }

  Response call(const std::string& method, const std::string& target, std::map<std::string, std::string> headers = {}) {
    Request req;
    req.method = method;
    req.target = target;
    req.headers = std::move(headers);
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << method << " " << target;
    // An unanswered request has already failed the test; the empty response only lets the
    // remaining checks run.
    return r.value_or(Response{});
  }
};

TEST_F(MediaSite, ServesTheStoredBytesWithTheirTypeAndLongCaching) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  auto r = call("GET", std::string("/media/") + kPngName);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/png");
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not raw picture bytes.
  EXPECT_TRUE(r.body == fromHex(kPngHex)) << "bytes differ, " << r.body.size() << " received";
  // The date comes from the row's created_at, taken as GMT without any shift.
  EXPECT_EQ(r.header("Last-Modified"), "Tue, 07 May 2024 10:00:00 GMT");
  // 31536000 seconds is 365 days.
  EXPECT_EQ(r.header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(r.has("Access-Control-Allow-Origin"));

  auto head = call("HEAD", std::string("/media/") + kPngName);
  EXPECT_EQ(head.status, 200);
  // A HEAD answer states the full 68 bytes of the picture while sending none of them.
  EXPECT_EQ(head.header("Content-Length"), "68");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(MediaSite, AnswersNotModifiedForADateNotOlderAndNotInTheFuture) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  const std::string target = std::string("/media/") + kPngName;
  // The picture dates from 10:00:00 that day. The same second or a later one gives 304, one second
  // earlier gives 200, and a date that cannot be read is ignored.
  const struct {
    const char* since;
    int status;
  } cases[] = {
      {"Tue, 07 May 2024 10:00:00 GMT", 304},
      {"Wed, 08 May 2024 10:00:00 GMT", 304},
      {"Tue, 07 May 2024 09:59:59 GMT", 200},
      {"not a date", 200},
      // A date later than now is no date the client saw the picture with.
      {"Fri, 01 Jan 2100 00:00:00 GMT", 200},
  };
  for (const auto& c : cases) {
    auto r = call("GET", target, {{"If-Modified-Since", c.since}});
    EXPECT_EQ(r.status, c.status) << c.since;
    // A 304 has no body but still repeats Last-Modified, so the client keeps a date to ask with
    // next time.
    if (c.status == 304) {
      EXPECT_TRUE(r.body.empty()) << c.since;
      EXPECT_EQ(r.header("Last-Modified"), "Tue, 07 May 2024 10:00:00 GMT");
    }
  }
}

TEST_F(MediaSite, UnknownAndImpossibleNamesAreNotFound) {
  ASSERT_NO_FATAL_FAILURE(startServer());
  // In turn: a well-formed name with no row, an encoded path out of the directory, the stored name
  // in capitals, a name too short, a second extension, a hyphen without a width, and a copy width
  // that was not stored.
  for (const char* target :
       {"/media/00000000000000000000000000000000.png", "/media/..%2Fconfig",
        "/media/57C6E790148C7BD7A9FDAF321D47C6F7.png", "/media/x.png",
        "/media/57c6e790148c7bd7a9fdaf321d47c6f7.png.svg", "/media/57c6e790148c7bd7a9fdaf321d47c6f7-.png",
        "/media/57c6e790148c7bd7a9fdaf321d47c6f7-960.webp"}) {
    auto r = call("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_NE(r.body.find("Страница не найдена"), std::string::npos) << target;
  }
}

// Smaller copies of a picture are rows of their own, named after it.
TEST_F(MediaSite, ServesTheCopiesOfAPicture) {
  // Four bytes are enough for a body here: the type has to come from the row, and the bytes must
  // come back as stored, without being decoded.
  ASSERT_TRUE(
      db->exec("INSERT INTO media (name, type, bytes, created_at) VALUES "
               "('57c6e790148c7bd7a9fdaf321d47c6f7-480.webp', 'image/webp', 'RIFF', '2024-05-07 10:00:00')"));
  ASSERT_NO_FATAL_FAILURE(startServer());
  auto r = call("GET", "/media/57c6e790148c7bd7a9fdaf321d47c6f7-480.webp");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/webp");
  EXPECT_EQ(r.body, "RIFF");
}

// Served files stay in memory up to the cap: with room they are served after
// their row is gone; with none every request reads the database.
TEST_F(MediaSite, RecentFilesAreKeptWithinTheCap) {
  // The first round has room for the picture and the second has none; only the setting differs
  // between them.
  for (const char* cap : {"32", "0"}) {
    ASSERT_NO_FATAL_FAILURE(startServer(std::string("MEDIA_CACHE_MB=") + cap + "\n"));
    const std::string target = std::string("/media/") + kPngName;
    ASSERT_EQ(call("GET", target).status, 200) << cap;
    // Deleted behind the server's back, so a 200 afterwards can only come from memory.
    ASSERT_TRUE(db->exec("DELETE FROM media"));
    EXPECT_EQ(call("GET", target).status, std::string(cap) == "0" ? 404 : 200) << cap;
    // Ends the process, and its memory with it, before the row is put back for the next round.
    server.reset();
    ASSERT_TRUE(db->exec(std::string("INSERT INTO media (name, type, bytes, created_at) VALUES ('") + kPngName +
                         "', 'image/png', X'" + kPngHex + "', '2024-05-07 10:00:00')"));
  }
}

}  // namespace

namespace {

// The article form with a cover picture, over real sockets.
constexpr const char* kArticleFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', '/img/first.png', '<p>один</p>', 'kw', 'desc', 1);
)sql";

// Real pictures, made here with libvips: an upload is decoded, so only a
// picture that reads counts as one.
struct Unref {
  // std::unique_ptr does not call its deleter for a null pointer, so g_object_unref, which
  // complains about null, is not handed one.
  void operator()(gpointer object) const { g_object_unref(object); }
};

bool startVips() {
  // Initialised on the first call and remembered, failure included, so later calls cost nothing
  // and give the same answer.
  static const bool started = VIPS_INIT("integration_test") == 0;
  return started;
}

// A `width` x `height` picture of colour ramps in the format of `suffix`
// (".jpg", ".webp"); "" when libvips fails.
std::string picture(int width, int height, const char* suffix) {
  if (!startVips()) return {};
  // Each libvips call hands back a new reference, which goes into a unique_ptr at once, so a
  // return at a later step releases everything made before it.
  VipsImage* made = nullptr;
  // Gives two bands holding the x and the y coordinate of each pixel.
  if (vips_xyz(&made, width, height, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> xy(made);
  VipsImage* wrapped = nullptr;
  // Wraps the coordinates into 0 to 255 so that the ramps repeat. Without it the cast to bytes
  // would clip: x = 300 becomes 44 here instead of sticking at 255.
  if (vips_remainder_const1(xy.get(), &wrapped, 256, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> ramps(wrapped);
  VipsImage* bytes = nullptr;
  if (vips_cast(ramps.get(), &bytes, VIPS_FORMAT_UCHAR, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> two(bytes);
  // Joining the pair with itself gives the bands x, y, x, y; the first three are then taken as
  // red, green and blue.
  VipsImage* bands[] = {two.get(), two.get()};
  VipsImage* joined = nullptr;
  if (vips_bandjoin(bands, &joined, 2, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> four(joined);
  VipsImage* extracted = nullptr;
  if (vips_extract_band(four.get(), &extracted, 0, "n", 3, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> three(extracted);
  VipsImage* tagged = nullptr;
  // Changes no pixel, only the label that says the three bands are sRGB colour.
  if (vips_copy(three.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> rgb(tagged);
  void* buffer = nullptr;
  std::size_t length = 0;
  // The suffix chooses the format to save in. The buffer belongs to the caller, so it is copied
  // into a string and released with g_free.
  if (vips_image_write_to_buffer(rgb.get(), suffix, &buffer, &length, nullptr) != 0) return {};
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// The loader name tells the format found in the bytes themselves, whatever type the response
// header claimed.
struct Decoded {
  std::string loader;  // libvips loader class, "" when the bytes do not read
  int width = 0;
  int height = 0;
};

Decoded decode(const std::string& bytes) {
  if (!startVips()) return {};
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr) return {};
  // libvips reads from the caller's memory without copying it, so `bytes` has to outlive the
  // image, as it does here.
  std::unique_ptr<VipsImage, Unref> read(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!read) return {};
  return {loader, vips_image_get_width(read.get()), vips_image_get_height(read.get())};
}

// A phone photo: the camera and the place it was taken in its EXIF.
std::string locatedJpeg(int width, int height) {
  const std::string plain = picture(width, height, ".jpg");
  std::unique_ptr<VipsImage, Unref> read(vips_image_new_from_buffer(plain.data(), plain.size(), "", nullptr));
  if (!read) return {};
  VipsImage* copied = nullptr;
  // Metadata is set on a copy, because a libvips image may be shared and should not be changed in
  // place.
  if (vips_copy(read.get(), &copied, nullptr) != 0) return {};
  std::unique_ptr<VipsImage, Unref> tagged(copied);
  // The field names carry the EXIF directory they belong to: ifd0 describes the picture and its
  // camera, ifd3 holds the GPS data.
  vips_image_set_string(tagged.get(), "exif-ifd0-Make", "Телефон");
  vips_image_set_string(tagged.get(), "exif-ifd3-GPSLatitudeRef", "N");
  // Three fractions for degrees, minutes and seconds: 55 degrees, 45 minutes, 21 seconds north.
  vips_image_set_string(tagged.get(), "exif-ifd3-GPSLatitude", "55/1 45/1 21/1");
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(tagged.get(), &buffer, &length, "Q", 90, nullptr) != 0) return {};
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// Also false for bytes that do not read as a picture, so a false alone proves little; the test
// that uses it first checks a picture that has a location and later decodes the served one.
bool hasLocation(const std::string& bytes) {
  if (!startVips()) return false;
  std::unique_ptr<VipsImage, Unref> read(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  return read && vips_image_get_typeof(read.get(), "exif-ifd3-GPSLatitudeRef") != 0;
}

// Made on first use and not while the program's globals are set up, then kept, so repeated calls
// return the same bytes.
const std::string& smallJpeg() {
  static const std::string bytes = picture(64, 48, ".jpg");
  return bytes;
}
// The right magic bytes with nothing decodable after them.
const std::string kBrokenJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x00", 13) + std::string(64, '\x11');
// The classic 1x1 GIF (43 bytes).
const std::string kGif = std::string(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00\x21\xF9\x04\x01\x00\x00\x00\x00"
    "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
    43);
const std::string& smallWebp() {
  static const std::string bytes = picture(40, 30, ".webp");
  return bytes;
}
// Carries a script so that a test can also check that the refused file is not echoed into the
// page.
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
// Must not occur inside any value sent, since multipart() writes values as they are and does not
// look for it.
constexpr std::string_view kBoundary = "----cover-boundary-7f3a";

// One field of the form. A part with a type but no file name still counts as a file part, which is
// how an empty file input is written.
struct Part {
  std::string name;
  std::string value;
  std::string filename;  // set: a file part
  std::string type;
};

std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    // Each delimiter is the boundary with two dashes in front; the closing one at the end has two
    // more behind it.
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty() || !p.type.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.type.empty()) body += "Content-Type: " + p.type + "\r\n";
    // The blank line ends the part's headers. The line break after the value belongs to the next
    // delimiter and not to the value, so binary contents arrive unchanged.
    body += "\r\n" + p.value + "\r\n";
  }
  return body + "--" + std::string(kBoundary) + "--\r\n";
}

// A complete, valid form for article 1 in which only the image address varies. The title has to
// stay first, because tests replace parts[0] to change it.
std::vector<Part> articleFields(std::string image) {
  return {{"title", "Первая статья"},
          {"url", "first"},
          {"text", "<p>один</p>"},
          {"publish_time", "2024-05-07"},
          {"is_active", "on"},
          {"image", image},
          {"tags", ""}};
}

// Starts the server for every test. A test sends the edit form with a file in it, then checks the
// outcome from three sides: the rows in the database, the file under /media/ and the public pages.
class CoverUpload : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kArticleFixture);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startServer());
  }

  Response post(const std::string& target, const std::vector<Part>& parts) {
    Request req;
    req.method = "POST";
    req.target = target;
    req.headers = {{"Authorization", basicAuth("admin", "s3cret:pw")},
                   {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)}};
    req.body = multipart(parts);
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(Response{});
  }

  // Sends a valid form plus the file. `image` is the address typed in the text field, so a test
  // can offer both and see which one wins.
  Response postCover(const std::string& bytes, const std::string& filename, const std::string& type,
                     const std::string& image = "") {
    auto parts = articleFields(image);
    parts.push_back({"cover", bytes, filename, type});
    return post("/admin/article/edit/1", parts);
  }

  std::string storedImage() { return db->scalar("SELECT image FROM article WHERE id = 1"); }
  // Counts the smaller copies too, so zero means that nothing at all of an upload was kept.
  std::string mediaCount() { return db->scalar("SELECT COUNT(*) FROM media"); }
  // Uploads as they came, without the copies made of them ("<stem>-<width>.<ext>").
  std::string originalCount() { return db->scalar("SELECT COUNT(*) FROM media WHERE name NOT LIKE '%-%'"); }
};

// The picture is told from its bytes: a name or type the browser sends
// counts for nothing.
TEST_F(CoverUpload, PicturesAreRecognisedByTheirBytesAndServedBack) {
  // Each case claims something wrong, or nothing, about its file; the expected type and extension
  // follow from the bytes alone.
  const struct {
    std::string label, bytes, filename, claimed, served, extension;
  } cases[] = {
      {"jpeg named svg", smallJpeg(), "cat.svg", "image/svg+xml", "image/jpeg", "jpg"},
      {"gif without a type", kGif, "anim", "", "image/gif", "gif"},
      {"webp sent as octets", smallWebp(), "photo.webp", "application/octet-stream", "image/webp", "webp"},
  };
  int stored = 0;
  for (const auto& c : cases) {
    // An address is typed as well, so the stored /media/ address shows that the upload takes
    // precedence over it.
    Response r = postCover(c.bytes, c.filename, c.claimed, "/img/typed.png");
    ASSERT_EQ(r.status, 302) << c.label << "\n" << r.body;
    const std::string image = storedImage();
    EXPECT_TRUE(image.starts_with("/media/")) << c.label << ": " << image;
    EXPECT_TRUE(image.ends_with("." + c.extension)) << c.label << ": " << image;
    // Grows by one for each new picture, with copies left out of the count.
    EXPECT_EQ(originalCount(), std::to_string(++stored)) << c.label;

    auto served = get(port, image);
    ASSERT_TRUE(served.has_value()) << c.label;
    EXPECT_EQ(served->status, 200) << c.label;
    EXPECT_EQ(served->header("Content-Type"), c.served) << c.label;
    // Stored as decoded, without metadata (libvips writes an EXIF block into
    // every JPEG and WebP it saves).
    EXPECT_TRUE(served->body == image::strippedOriginal(c.bytes)) << c.label << ": bytes differ";
    EXPECT_EQ(served->header("Cache-Control"), "public, max-age=31536000, immutable") << c.label;
    // Sends back the date the server has just given, as a browser would, and expects to be told
    // that nothing changed.
    auto again = fetch(port, Request{"GET", image, {{"If-Modified-Since", served->header("Last-Modified")}}, ""});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, 304) << c.label;

    // The public page, emptied from the cache by the write, shows it at once.
    auto page = get(port, "/article/first");
    ASSERT_TRUE(page.has_value());
    // "/media/" is 7 characters long and the stem follows with 32. Only the stem is looked for,
    // since the page may name a copy instead of the original.
    EXPECT_NE(page->body.find(image.substr(7, 32)), std::string::npos) << c.label;
  }
  // The same picture again is the same file.
  ASSERT_EQ(postCover(kGif, "again.gif", "image/gif").status, 302);
  // Still three after a fourth upload under another file name: the stored name depends on the
  // contents and not on what the browser calls the file.
  EXPECT_EQ(originalCount(), "3");
}

TEST_F(CoverUpload, AnythingButARasterPictureIsRefusedWithAMessage) {
  // Neither a fitting extension nor a fitting type helps: three of the four claim a raster format
  // that their bytes do not have.
  const struct {
    std::string label, bytes, filename, type;
  } cases[] = {
      {"svg", kSvg, "logo.svg", "image/svg+xml"},
      {"svg named png", kSvg, "logo.png", "image/png"},
      {"html", "<!DOCTYPE html><p>hi</p>", "page.jpg", "image/jpeg"},
      {"text", "just some text", "notes.gif", "image/gif"},
  };
  for (const auto& c : cases) {
    Response r = postCover(c.bytes, c.filename, c.type, "/img/typed.png");
    // A refused form is shown again with 200; a form that was accepted redirects with 302.
    EXPECT_EQ(r.status, 200) << c.label;
    EXPECT_NE(r.body.find("Image должен быть изображением JPEG, PNG, WebP или GIF"), std::string::npos) << c.label;
    EXPECT_EQ(r.body.find("<script>alert"), std::string::npos) << c.label;
    EXPECT_EQ(storedImage(), "/img/first.png") << c.label << ": nothing is written";
    EXPECT_EQ(mediaCount(), "0") << c.label;
  }
}

// A phone photo is kept as it came and in every width a screen asks for,
// none wider than asked, and the public pages offer the copies.
TEST_F(CoverUpload, APhotoIsStoredWithCopiesForEveryScreen) {
  const std::string photo = picture(2000, 1500, ".jpg");
  // Also catches a failed picture(), which returns an empty string and would otherwise show up as
  // a puzzling refusal.
  ASSERT_EQ(decode(photo).width, 2000);
  Response r = postCover(photo, "phone.jpg", "image/jpeg", "/img/typed.png");
  ASSERT_EQ(r.status, 302) << r.body;
  const std::string image = storedImage();
  ASSERT_TRUE(image.starts_with("/media/") && image.ends_with(".jpg")) << image;
  // Drops the 7 characters of "/media/", and the next line drops the 4 of ".jpg", leaving the stem
  // that the names of the copies are built on.
  const std::string name = image.substr(7);
  const std::string stem = name.substr(0, name.size() - 4);
  // The picture's row records the size of the upload and the widths that were made, joined here so
  // that one comparison covers them all.
  EXPECT_EQ(db->scalar("SELECT CONCAT(width, 'x', height, ' ', widths) FROM media_picture WHERE name = '" + name + "'"),
            "2000x1500 480,960,1600");
  // One original plus 3 widths in 2 formats: 1 + 3 * 2 = 7.
  EXPECT_EQ(mediaCount(), "7") << "the original and two copies at each of three widths";

  // Only the start of the loader's name is compared, because libvips has several loader classes
  // for a format, such as one for reading from memory.
  const struct {
    std::string extension, type, loader;
  } formats[] = {{"webp", "image/webp", "VipsForeignLoadWebp"}, {"jpg", "image/jpeg", "VipsForeignLoadJpeg"}};
  for (int width : {480, 960, 1600}) {
    for (const auto& f : formats) {
      const std::string target = "/media/" + stem + "-" + std::to_string(width) + "." + f.extension;
      auto served = get(port, target);
      ASSERT_TRUE(served.has_value()) << target;
      EXPECT_EQ(served->status, 200) << target;
      EXPECT_EQ(served->header("Content-Type"), f.type) << target;
      const Decoded copy = decode(served->body);
      EXPECT_TRUE(copy.loader.starts_with(f.loader)) << target << ": " << copy.loader;
      EXPECT_EQ(copy.width, width) << target;
      // The upload is 4:3, so the heights must be 360, 720 and 1200; any other value would mean a
      // cropped or stretched copy.
      EXPECT_EQ(copy.height, width * 3 / 4) << target;
      EXPECT_LT(served->body.size(), photo.size()) << target;
    }
  }
  auto wider = get(port, "/media/" + stem + "-2000.webp");
  ASSERT_TRUE(wider.has_value());
  EXPECT_EQ(wider->status, 404) << "no copy as wide as the original";

  // Built in full, so the order of the widths and the punctuation are checked as well as the
  // addresses.
  const std::string srcset = "srcset=\"/media/" + stem + "-480.webp 480w, /media/" + stem + "-960.webp 960w, /media/" +
                             stem + "-1600.webp 1600w\"";
  for (const char* page : {"/", "/article/first"}) {
    auto shown = get(port, page);
    ASSERT_TRUE(shown.has_value()) << page;
    EXPECT_EQ(shown->status, 200) << page;
    EXPECT_NE(shown->body.find("<picture><source type=\"image/webp\" " + srcset), std::string::npos) << page << "\n"
                                                                                                     << shown->body;
    EXPECT_NE(shown->body.find("/media/" + stem + "-480.jpg 480w"), std::string::npos) << page;
    // The size given in the page is that of the largest copy, 1600 by 1200, and not the 2000 by
    // 1500 of the upload.
    EXPECT_NE(shown->body.find("width=\"1600\" height=\"1200\""), std::string::npos) << page;
  }
}

// What is published of a photo is its pixels: not the camera, not the
// place, not a second file hidden after the picture's end; and link previews
// and search engines are pointed at a copy.
TEST_F(CoverUpload, TheStoredOriginalKeepsNoMetadataAndNothingAfterThePicture) {
  const std::string photo = locatedJpeg(1200, 900);
  // Without this check the test would pass just as well on a picture that never had a location to
  // lose.
  ASSERT_TRUE(hasLocation(photo)) << "the fixture carries a location";
  // The first four bytes open a ZIP entry and script text follows. Decoders stop at the end of the
  // JPEG, so the picture still reads with this behind it.
  const std::string tail = "PK\x03\x04<?php system($_GET['c']); ?>";
  Response r = postCover(photo + tail, "phone.jpg", "image/jpeg");
  ASSERT_EQ(r.status, 302) << r.body;
  const std::string image = storedImage();
  auto served = get(port, image);
  ASSERT_TRUE(served.has_value());
  ASSERT_EQ(served->status, 200);
  EXPECT_FALSE(hasLocation(served->body));
  // Stricter than the check above: no EXIF block may remain at all, not even one without a
  // location.
  EXPECT_EQ(served->body.find("Exif"), std::string::npos);
  EXPECT_EQ(served->body.find("Телефон"), std::string::npos);
  EXPECT_EQ(served->body.find("<?php"), std::string::npos);
  // FF D9 is the JPEG end-of-image marker, so ending on it means that nothing follows the picture.
  EXPECT_TRUE(served->body.ends_with("\xFF\xD9")) << "cut at the picture's end";
  EXPECT_EQ(decode(served->body).width, 1200);

  const std::string stem = image.substr(7, 32);
  auto page = get(port, "/article/first");
  ASSERT_TRUE(page.has_value());
  // The copy named here is as wide as the upload itself, so previews lose no size by being pointed
  // away from the original.
  const std::string copy = "/media/" + stem + "-1200.jpg";
  // Returns the text from `opening` up to, but without, `closing`. It is empty when the opening is
  // not on the page, and the first check in the loop then fails.
  auto element = [&](std::string_view opening, std::string_view closing) {
    const auto at = page->body.find(opening);
    if (at == std::string::npos) return std::string();
    return page->body.substr(at, page->body.find(closing, at) - at);
  };
  for (const std::string& told :
       {element("<meta property=\"og:image\"", ">"), element("<meta name=\"twitter:image\"", ">"),
        element("<script type=\"application/ld+json\">", "</script>")}) {
    EXPECT_NE(told.find(stem + "-1200.jpg"), std::string::npos) << told;
    // The hyphen keeps the two checks apart: the stem followed directly by ".jpg" matches only the
    // original, not its -1200 copy.
    EXPECT_EQ(told.find(stem + ".jpg"), std::string::npos) << "never the upload: " << told;
  }
}

// The picture's row cannot be written (its table gone): the original and
// the copies stored before are taken back, and the form comes back with
// what was typed in it and a message under Image.
TEST_F(CoverUpload, AStoreThatFailsHalfWayLeavesNothingAndKeepsTheForm) {
  // Leaves the media table in place, so the files can be stored and the failure comes only
  // afterwards, at the picture's own row.
  ASSERT_TRUE(db->exec("DROP TABLE media_picture")) << db->error();
  auto parts = articleFields("/img/typed.png");
  // parts[0] is the title; a value that is not in the database shows that the returned form was
  // filled from the request.
  parts[0].value = "Заголовок, набранный заново";
  parts.push_back({"cover", picture(2000, 1500, ".jpg"), "phone.jpg", "image/jpeg"});
  Response r = post("/admin/article/edit/1", parts);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("Не удалось сохранить изображение: попробуйте отправить форму ещё раз"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("Заголовок, набранный заново"), std::string::npos) << "the form keeps what was typed";
  EXPECT_EQ(mediaCount(), "0") << "no original and no copy left";
  EXPECT_EQ(storedImage(), "/img/first.png");
}

// A file that claims to be a JPEG but does not decode is refused under
// Image, and nothing of it is kept.
TEST_F(CoverUpload, AnUndecodablePictureIsRefusedAndNothingIsStored) {
  Response r = postCover(kBrokenJpeg, "photo.jpg", "image/jpeg", "/img/typed.png");
  EXPECT_EQ(r.status, 200);
  // A different message from the one for a wrong kind of file: the signature was accepted as a
  // JPEG and it was the decoding that failed.
  EXPECT_NE(r.body.find("Не удалось прочитать изображение: файл повреждён"), std::string::npos) << r.body;
  EXPECT_EQ(storedImage(), "/img/first.png");
  EXPECT_EQ(mediaCount(), "0");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM media_picture"), "0");
}

TEST_F(CoverUpload, WithoutAFileTheTypedAddressStands) {
  auto parts = articleFields("/img/typed.png");
  // Browsers send such a part even when no file was chosen. It must count as no upload and not as
  // an empty picture.
  parts.push_back({"cover", "", "", "application/octet-stream"});  // a file input left empty
  ASSERT_EQ(post("/admin/article/edit/1", parts).status, 302);
  EXPECT_EQ(storedImage(), "/img/typed.png");
  EXPECT_EQ(mediaCount(), "0");
}

TEST_F(CoverUpload, AnOversizeUploadIsRefusedBeforeAnythingIsRead) {
  // The body starts with a real PNG signature and is over 5 MB against a limit of 4, so its size
  // is the reason for the refusal and not its type.
  Response r =
      postCover(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(5 * 1024 * 1024, '\0'), "big.png", "image/png");
  EXPECT_EQ(r.status, 413);
  EXPECT_NE(r.body.find("Слишком большой запрос"), std::string::npos);
  EXPECT_EQ(storedImage(), "/img/first.png");
  EXPECT_EQ(mediaCount(), "0");
}

TEST_F(CoverUpload, ANewArticleTakesItsCoverFromTheUpload) {
  // The address field is empty, so the image stored for the new article can only come from the
  // uploaded file.
  std::vector<Part> parts = {{"title", "С картинкой"},
                             {"url", "with-cover"},
                             {"text", "<p>текст</p>"},
                             {"publish_time", "2024-06-01"},
                             {"is_active", "on"},
                             {"image", ""},
                             {"cover", smallJpeg(), "photo.jpg", "image/jpeg"}};
  Response r = post("/admin/article/add", parts);
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_TRUE(db->scalar("SELECT image FROM article WHERE url = 'with-cover'").starts_with("/media/"));
}

TEST_F(CoverUpload, AnUploadRefreshesThePagesThatNameThePictureAtOnce) {
  const std::string jpeg = smallJpeg();
  ASSERT_EQ(postCover(jpeg, "photo.jpg", "image/jpeg").status, 302);
  const std::string image = storedImage();
  const std::string name = image.substr(std::string("/media/").size());
  // As an upload made before copies were kept: the file without its picture row.
  ASSERT_TRUE(db->exec("DELETE FROM media_picture WHERE name = '" + name + "'"));
  // The row was deleted directly in the database, so the version is raised by hand to make the
  // server drop the pages it has cached.
  ASSERT_TRUE(db->exec("UPDATE site_version SET version = version + 1 WHERE id = 1"));
  bool plain = false;
  // The server notices a change made outside it after a while, so this polls for up to five
  // seconds (100 times 50 ms).
  for (int i = 0; i < 100 && !plain; ++i) {
    plain = page("/").body.find("<picture") == std::string::npos;
    if (!plain) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(plain) << "the card without copies";

  // The same picture again, the form refused for its title: the row is back,
  // and the page naming the picture shows it at once.
  auto parts = articleFields(image);
  // An empty title has the form refused, so the article is not saved, yet the picture sent along
  // with it is still stored.
  parts[0] = {"title", ""};
  parts.push_back({"cover", jpeg, "photo.jpg", "image/jpeg"});
  EXPECT_EQ(post("/admin/article/edit/1", parts).status, 200);
  ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM media_picture WHERE name = '" + name + "'"), "1");
  // Asked once, without polling: a change made through the server itself must show on the very
  // next request.
  EXPECT_NE(page("/").body.find("<picture"), std::string::npos);
}

}  // namespace
