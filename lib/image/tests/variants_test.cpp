/*
 * Runs makeVariants() on real encoded pictures and decodes what comes back to check sizes,
 * formats, colours and metadata. canvas(), paint() and noise() make pixels, saved() and its short
 * forms encode them, and load() and pixel() read results again. Some tests first assert that their
 * fixture really carries the property under test, since a missing one would let them pass for
 * nothing. The later tests feed forged headers, a tiny time limit and broken bytes, and compare
 * the refusal code and its message.
 */
#include "image/variants.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "image/stripped_original.hpp"

// Every picture is made here with libvips itself: a known layout of colours,
// an EXIF orientation, a location, transparency, frames, a forged header.
namespace {

constexpr std::array<int, 3> kWidths{480, 960, 1600};

// The function-local static is built on the first call, so one Runtime is shared by the tests that
// ask for it.
const image::Runtime& runtime() {
  static auto started = image::Runtime::start("image_test");
  return started.value();
}

// Drops the one reference held here. libvips operations take their own reference to an input, so
// the helpers below may release intermediate images while a later one still draws on them.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Takes ownership. The expectation is not fatal: after a failure the test runs on with an empty
// Image.
Image check(VipsImage* image) {
  EXPECT_NE(image, nullptr) << vips_error_buffer();
  return Image(image);
}

// A writable in-memory picture of one colour.
Image canvas(int width, int height, std::vector<double> colour) {
  // The number of colour values sets the number of bands: one makes grey, three RGB, four RGBA.
  VipsImage* black = nullptr;
  vips_black(&black, width, height, "bands", static_cast<int>(colour.size()), nullptr);
  Image owned(black);
  std::vector<double> ones(colour.size(), 1.0);
  VipsImage* filled = nullptr;
  // Each band becomes 0 * 1 + colour, which turns black into the wanted colour. The result is
  // floating point, hence the cast to 8 bits after it.
  vips_linear(owned.get(), &filled, ones.data(), colour.data(), static_cast<int>(colour.size()), nullptr);
  Image lit(filled);
  VipsImage* bytes = nullptr;
  vips_cast(lit.get(), &bytes, VIPS_FORMAT_UCHAR, nullptr);
  Image cast(bytes);
  VipsImage* tagged = nullptr;
  vips_copy(cast.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  Image srgb(tagged);
  // libvips evaluates lazily; rendering into memory gives paint() a buffer it can draw into.
  return check(vips_image_copy_memory(srgb.get()));
}

// Draws in place, so the image must be in memory, as canvas() returns it. ASSERT_EQ needs a void
// function and on failure leaves only this one, not the calling test.
void paint(VipsImage* image, std::vector<double> colour, int left, int top, int width, int height) {
  ASSERT_EQ(vips_draw_rect(image, colour.data(), static_cast<int>(colour.size()), left, top, width, height, "fill",
                           TRUE, nullptr),
            0);
}

// Noise barely compresses, so files made from it stay large and take real work to decode. One grey
// band is used three times, and the pixels are not computed until the image is saved.
Image noise(int width, int height) {
  VipsImage* grey = nullptr;
  vips_gaussnoise(&grey, width, height, "mean", 128.0, "sigma", 40.0, nullptr);
  Image g(grey);
  VipsImage* rgb = nullptr;
  VipsImage* three[] = {g.get(), g.get(), g.get()};
  vips_bandjoin(three, &rgb, 3, nullptr);
  Image joined(rgb);
  VipsImage* bytes = nullptr;
  vips_cast(joined.get(), &bytes, VIPS_FORMAT_UCHAR, nullptr);
  Image cast(bytes);
  VipsImage* tagged = nullptr;
  vips_copy(cast.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  return Image(tagged);
}

// `image` saved in the format and with the options of `suffix` (".jpg[Q=90]").
std::string saved(VipsImage* image, const char* suffix) {
  // libvips allocates the buffer and the caller must free it with g_free(), so the bytes are
  // copied into a string first.
  void* buffer = nullptr;
  size_t length = 0;
  EXPECT_EQ(vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr), 0) << vips_error_buffer();
  std::string bytes(static_cast<char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

std::string jpeg(VipsImage* image) { return saved(image, ".jpg[Q=90]"); }
std::string png(VipsImage* image) { return saved(image, ".png[compression=1]"); }
std::string webp(VipsImage* image) { return saved(image, ".webp[Q=90]"); }

// The image refers to `bytes` without copying and decodes on demand, so the string must outlive
// the returned Image. Pass a named string, not a temporary.
Image load(const std::string& bytes) {
  return check(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
}

std::array<int, 4> pixel(VipsImage* image, int x, int y) {
  double* values = nullptr;
  int n = 0;
  EXPECT_EQ(vips_getpoint(image, &values, &n, x, y, nullptr), 0);
  // Alpha starts at 255, so a picture without an alpha band reads as opaque. A one-band picture
  // fills just the first value.
  std::array<int, 4> result{0, 0, 0, 255};
  for (int i = 0; i < n && i < 4; ++i) result[i] = static_cast<int>(values[i]);
  g_free(values);
  return result;
}

// The bounds are wide because JPEG and lossy WebP shift colours a little.
bool isRed(std::array<int, 4> p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }

bool hasField(VipsImage* image, const char* name) { return vips_image_get_typeof(image, name) != 0; }

bool hasLocation(VipsImage* image) { return hasField(image, "exif-ifd3-GPSLatitudeRef"); }

// A second file after the picture's end, as a polyglot carries it.
constexpr std::string_view kTail = "PK\x03\x04<?php system($_GET['c']); ?>";

bool isWebp(const std::string& b) { return b.size() > 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }
bool isJpeg(const std::string& b) { return b.starts_with("\xFF\xD8\xFF"); }

// A photo as a phone takes it: EXIF orientation, a location and a camera name.
std::string phonePhoto(int orientation) {
  Image picture = canvas(600, 400, {0, 0, 255});
  paint(picture.get(), {255, 0, 0}, 0, 0, 300, 200);  // the stored top-left quarter is red
  // The pixels stay as stored, 600 x 400; only the tag says how to turn them. The saver writes
  // these fields into the EXIF block, where the tests look for the camera name as plain bytes.
  vips_image_set_int(picture.get(), VIPS_META_ORIENTATION, orientation);
  vips_image_set_string(picture.get(), "exif-ifd0-Make", "Телефон");
  vips_image_set_string(picture.get(), "exif-ifd3-GPSLatitudeRef", "N");
  return jpeg(picture.get());
}

TEST(VariantsTest, MakesEveryWidthAsWebpAndJpegNeverWiderThanTheOriginal) {
  const std::string original = jpeg(noise(2000, 1500).get());
  auto variants = image::makeVariants(runtime(), original, kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  EXPECT_EQ(variants->width, 2000);
  EXPECT_EQ(variants->height, 1500);
  ASSERT_EQ(variants->files.size(), 6u);
  const std::array<std::pair<int, int>, 3> sizes{{{480, 360}, {960, 720}, {1600, 1200}}};
  for (size_t i = 0; i < variants->files.size(); ++i) {
    const auto& file = variants->files[i];
    // Files come in pairs per width, WebP before JPEG: i = 3 gives sizes[1] and an odd index, so a
    // JPEG of 960 x 720.
    const auto [width, height] = sizes[i / 2];
    EXPECT_EQ(file.format, i % 2 == 0 ? image::Format::webp : image::Format::jpeg);
    EXPECT_TRUE(file.format == image::Format::webp ? isWebp(file.bytes) : isJpeg(file.bytes));
    Image decoded = load(file.bytes);
    EXPECT_EQ(file.width, width);
    EXPECT_EQ(file.height, height);
    EXPECT_EQ(vips_image_get_width(decoded.get()), width);
    EXPECT_EQ(vips_image_get_height(decoded.get()), height);
  }
  // 480 x 360 has about a seventeenth of the original's pixels, so a quarter of its bytes is a
  // loose bound.
  EXPECT_LT(variants->files[0].bytes.size(), original.size() / 4);
}

TEST(VariantsTest, SmallPictureGetsOneCopyAtItsOwnWidth) {
  auto variants = image::makeVariants(runtime(), png(canvas(300, 200, {10, 200, 30}).get()), kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  ASSERT_EQ(variants->files.size(), 2u);
  EXPECT_EQ(variants->files[0].width, 300);
  EXPECT_EQ(variants->files[1].height, 200);
}

// The expected point is the centre of the red quarter, stored at (150, 100), after turning.
// Orientation 3 is a half turn: (600 - 150, 400 - 100) = (450, 300). Orientation 6 turns clockwise
// into a 400 x 600 frame: (400 - 100, 150) = (300, 150).
struct OrientationCase {
  int orientation;
  int redX;  // where the stored top-left quarter is seen upright, in a 400 x 600 or 600 x 400 frame
  int redY;
};

class OrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, AppliesExifOrientationAndStripsMetadata) {
  const std::string original = phonePhoto(GetParam().orientation);
  Image source = load(original);
  ASSERT_EQ(vips_image_get_orientation(source.get()), GetParam().orientation);
  ASSERT_TRUE(hasField(source.get(), "exif-data"));
  ASSERT_TRUE(hasField(source.get(), "exif-ifd3-GPSLatitudeRef")) << "the fixture carries a location";

  auto variants = image::makeVariants(runtime(), original, kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  // EXIF orientations 5 to 8 exchange width and height.
  const bool swaps = GetParam().orientation >= 5;
  EXPECT_EQ(variants->width, swaps ? 400 : 600);
  for (const auto& file : variants->files) {
    Image decoded = load(file.bytes);
    // libvips reports 1 when the tag is absent, so this holds for a copy with no orientation at
    // all.
    EXPECT_EQ(vips_image_get_orientation(decoded.get()), 1);
    for (const char* field : {"exif-data", "xmp-data", "iptc-data", "icc-profile-data"}) {
      EXPECT_FALSE(hasField(decoded.get(), field)) << field << " in " << image::extension(file.format);
    }
    // Searching the raw bytes also finds a block that the loader would not expose as a field.
    EXPECT_EQ(file.bytes.find("Exif"), std::string::npos);
    EXPECT_EQ(file.bytes.find("Телефон"), std::string::npos);
    const int w = vips_image_get_width(decoded.get());
    const int h = vips_image_get_height(decoded.get());
    // Compares the aspect ratio in whole numbers: upright 2:3 means w * 3 == h * 2, and 3:2 means
    // w * 2 == h * 3, as with 480 x 320, where both sides are 960.
    EXPECT_EQ(w * (swaps ? 3 : 2), h * (swaps ? 2 : 3));
    // Maps the point from the full frame to this copy: at width 480 of 600 the scale is 0.8, and
    // (450, 300) becomes (360, 240).
    const double scale = static_cast<double>(w) / (swaps ? 400 : 600);
    const auto seen =
        pixel(decoded.get(), static_cast<int>(GetParam().redX * scale), static_cast<int>(GetParam().redY * scale));
    EXPECT_TRUE(isRed(seen)) << "orientation " << GetParam().orientation << " width " << w << ": " << seen[0] << ","
                             << seen[1] << "," << seen[2];
  }

  // The original is kept as it was shot, orientation included, but with no
  // camera and no location: the same pixels, not encoded again.
  Image stored = load(variants->original);
  EXPECT_EQ(vips_image_get_orientation(stored.get()), GetParam().orientation);
  EXPECT_FALSE(hasLocation(stored.get()));
  EXPECT_FALSE(hasField(stored.get(), "exif-ifd0-Make"));
  EXPECT_EQ(variants->original.find("Телефон"), std::string::npos);
  // Exact equality is fair here, since the same compressed data is decoded twice. One point lies
  // in the red quarter, the next in the opposite blue corner.
  EXPECT_EQ(pixel(stored.get(), 10, 10), pixel(source.get(), 10, 10));
  EXPECT_EQ(pixel(stored.get(), 590, 390), pixel(source.get(), 590, 390));
}

// Each format's metadata goes from the stored original, and so does a file
// appended after the picture's end; what is left decodes to the same pixels.
TEST(VariantsTest, TheOriginalLosesItsMetadataAndAnythingAfterItsEnd) {
  const std::string photo = phonePhoto(1);  // loading reads from it later
  Image located = load(photo);
  ASSERT_TRUE(hasLocation(located.get()));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"jpeg", photo}, {"png", png(located.get())}, {"webp", webp(located.get())}};
  // The PNG and WebP are saved from the loaded photo, so they inherit its EXIF location.
  for (const auto& c : cases) {
    Image source = load(c.bytes);
    ASSERT_TRUE(hasLocation(source.get())) << c.name << ": the fixture carries a location";
    auto made = image::makeVariants(runtime(), c.bytes + std::string(kTail), kWidths);
    ASSERT_TRUE(made.has_value()) << c.name << ": " << made.error().message;
    const std::string& kept = made->original;
    EXPECT_EQ(kept.find("<?php"), std::string::npos) << c.name;
    EXPECT_EQ(kept.find("Телефон"), std::string::npos) << c.name;
    // Compared with the size before the tail was added, so cutting off the tail alone would not be
    // enough.
    EXPECT_LT(kept.size(), c.bytes.size()) << c.name;
    Image decoded = load(kept);
    for (const char* field : {"exif-data", "xmp-data", "iptc-data"}) {
      EXPECT_FALSE(hasField(decoded.get(), field)) << field << " in " << c.name;
    }
    EXPECT_EQ(vips_image_get_width(decoded.get()), 600) << c.name;
    EXPECT_EQ(vips_image_get_height(decoded.get()), 400) << c.name;
    EXPECT_EQ(pixel(decoded.get(), 10, 10), pixel(source.get(), 10, 10)) << c.name;
    EXPECT_EQ(pixel(decoded.get(), 590, 390), pixel(source.get(), 590, 390)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, OrientationTest,
                         ::testing::Values(OrientationCase{1, 150, 100}, OrientationCase{3, 450, 300},
                                           OrientationCase{6, 300, 150}, OrientationCase{8, 100, 450}),
                         [](const auto& info) { return "orientation_" + std::to_string(info.param.orientation); });

TEST(VariantsTest, KeepsTransparencyInWebpAndLaysItOnWhiteInJpeg) {
  // The left half is fully transparent over black and the right half opaque green. In the 480-wide
  // copies the border falls at x = 240, so x = 40 samples the first and x = 400 the second.
  Image picture = canvas(600, 300, {0, 0, 0, 0});
  paint(picture.get(), {0, 160, 0, 255}, 300, 0, 300, 300);
  auto variants = image::makeVariants(runtime(), png(picture.get()), kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  ASSERT_EQ(variants->files.size(), 4u);  // 480 and 600
  Image webp = load(variants->files[0].bytes);
  EXPECT_EQ(vips_image_get_bands(webp.get()), 4);
  EXPECT_EQ(pixel(webp.get(), 40, 100)[3], 0);
  EXPECT_GT(pixel(webp.get(), 400, 100)[1], 120);
  Image jpg = load(variants->files[1].bytes);
  EXPECT_EQ(vips_image_get_bands(jpg.get()), 3);
  const auto white = pixel(jpg.get(), 40, 100);
  // Each channel may fall up to about 10 short of 255 through compression. Dropping the alpha
  // without a white ground would show black here.
  EXPECT_GT(white[0] + white[1] + white[2], 3 * 245);
}

TEST(VariantsTest, GreyAndSixteenBitPicturesComeOutAsEightBitSrgb) {
  Image grey = canvas(500, 400, {90});
  VipsImage* bw = nullptr;
  // canvas() tags its result as sRGB, so the single band has to be relabelled as grey.
  ASSERT_EQ(vips_copy(grey.get(), &bw, "interpretation", VIPS_INTERPRETATION_B_W, nullptr), 0);
  Image greyTagged(bw);
  VipsImage* scaled = nullptr;
  // 200 * 256 is 51,200, which fits 16 bits and stands for the same brightness as 200 in 8 bits.
  ASSERT_EQ(vips_linear1(canvas(500, 400, {200, 100, 50}).get(), &scaled, 256.0, 0.0, nullptr), 0);
  Image scaledOwned(scaled);
  VipsImage* wide = nullptr;
  ASSERT_EQ(vips_cast(scaledOwned.get(), &wide, VIPS_FORMAT_USHORT, nullptr), 0);
  Image ushort(wide);
  VipsImage* rgb16 = nullptr;
  // The RGB16 tag tells libvips that the values span 0 to 65535.
  ASSERT_EQ(vips_copy(ushort.get(), &rgb16, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr), 0);
  Image sixteen(rgb16);
  for (VipsImage* source : {greyTagged.get(), sixteen.get()}) {
    auto variants = image::makeVariants(runtime(), png(source), kWidths);
    ASSERT_TRUE(variants.has_value()) << variants.error().message;
    for (const auto& file : variants->files) {
      Image decoded = load(file.bytes);
      EXPECT_EQ(vips_image_get_format(decoded.get()), VIPS_FORMAT_UCHAR);
      EXPECT_GE(vips_image_get_bands(decoded.get()), 3);
    }
    Image jpg = load(variants->files[1].bytes);
    const auto seen = pixel(jpg.get(), 100, 100);
    // Clipping 51,200 to 8 bits would give 255, well outside 200 plus or minus 12.
    if (source == sixteen.get()) {
      EXPECT_NEAR(seen[0], 200, 12) << "16-bit values are scaled, not clipped";
    }
  }
}

TEST(VariantsTest, KeepsAnAnimatedGifAsItCame) {
  // libvips holds an animation as one tall strip: three frames of 80 rows make 240. Red goes into
  // the first frame, blue into the second and the third stays white, so the frames differ. The
  // page height set below is what splits the strip into frames.
  Image frames = canvas(120, 80 * 3, {255, 255, 255});
  paint(frames.get(), {255, 0, 0}, 0, 0, 40, 80);
  paint(frames.get(), {0, 0, 255}, 40, 80, 40, 80);
  vips_image_set_int(frames.get(), VIPS_META_PAGE_HEIGHT, 80);
  void* buffer = nullptr;
  size_t length = 0;
  ASSERT_EQ(vips_gifsave_buffer(frames.get(), &buffer, &length, nullptr), 0) << vips_error_buffer();
  const std::string gif(static_cast<char*>(buffer), length);
  g_free(buffer);

  auto variants = image::makeVariants(runtime(), gif, kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  EXPECT_TRUE(variants->keptAsIs);
  EXPECT_TRUE(variants->files.empty());
  EXPECT_EQ(variants->width, 120);
  // The height of one frame, not the 240 of the strip.
  EXPECT_EQ(variants->height, 80);
  EXPECT_EQ(variants->original, gif);

  auto tailed = image::makeVariants(runtime(), gif + std::string(kTail), kWidths);
  ASSERT_TRUE(tailed.has_value()) << tailed.error().message;
  EXPECT_EQ(tailed->original, gif) << "the animation is kept, what follows its end is not";

  // The signature and screen descriptor of that GIF, then no frame that decodes.
  auto broken = image::makeVariants(runtime(), gif.substr(0, 13) + std::string(64, '\x2C'), kWidths);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code, static_cast<int>(image::Refusal::undecodable));
}

// A GIF of one frame without its trailer byte reads, but its blocks cannot
// be walked to an end: it is stored encoded afresh, as PNG.
TEST(VariantsTest, AStillPictureThatCannotBeWalkedIsEncodedAfresh) {
  const std::string gif = saved(canvas(64, 48, {0, 128, 255}).get(), ".gif");
  ASSERT_TRUE(gif.ends_with(";"));
  const std::string cut = gif.substr(0, gif.size() - 1);
  // Confirms that stripping gives up on this input; otherwise the check for PNG below would not be
  // testing the fallback.
  ASSERT_FALSE(image::strippedOriginal(cut).has_value());
  auto variants = image::makeVariants(runtime(), cut, kWidths);
  ASSERT_TRUE(variants.has_value()) << variants.error().message;
  ASSERT_TRUE(variants->original.starts_with("\x89PNG")) << "encoded afresh";
  Image stored = load(variants->original);
  EXPECT_EQ(vips_image_get_width(stored.get()), 64);
  EXPECT_EQ(vips_image_get_height(stored.get()), 48);
}

// PNG chunks carry a CRC-32 over type and data.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  // Read as unsigned char, because a negative char would be sign-extended and disturb the upper 24
  // bits.
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites `size` bytes in place, highest first; the string must already reach that far. 60000
// is 0xEA60: EA 60 in two bytes, 00 00 EA 60 in four.
void putBigEndian(std::string& bytes, size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

// A few hundred bytes declaring 60000 x 60000 pixels: 10.8 GB once decoded.
std::string pngBomb() {
  std::string bytes = png(canvas(16, 16, {1, 2, 3}).get());
  putBigEndian(bytes, 16, 60000, 4);  // IHDR width
  putBigEndian(bytes, 20, 60000, 4);  // IHDR height
  // The checksum comes last because it covers the new sizes. After 8 bytes of signature and 4 of
  // length, type and data fill bytes 12 to 28, 17 in all, and the CRC follows at 29. With a
  // matching CRC the header is well formed and only its size can be objected to.
  putBigEndian(bytes, 29, crc32(std::string_view(bytes).substr(12, 17)), 4);
  return bytes;
}

std::string jpegBomb() {
  std::string bytes = jpeg(canvas(16, 16, {1, 2, 3}).get());
  // Finds the baseline frame header. Marker, length and precision take 2 + 2 + 1 bytes, so the
  // height is at offset 5 and the width at 7. JPEG has no checksum here to update.
  const size_t sof = bytes.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  putBigEndian(bytes, sof + 5, 60000, 2);  // height
  putBigEndian(bytes, sof + 7, 60000, 2);  // width
  return bytes;
}

TEST(VariantsTest, RefusesDecompressionBombsFromTheirHeader) {
  for (const auto& bomb : {pngBomb(), jpegBomb()}) {
    const auto started = std::chrono::steady_clock::now();
    auto variants = image::makeVariants(runtime(), bomb, kWidths);
    ASSERT_FALSE(variants.has_value());
    EXPECT_EQ(variants.error().code, static_cast<int>(image::Refusal::tooLarge));
    // No limits are passed, so this also pins the default of 50 megapixels.
    EXPECT_EQ(variants.error().message, "Изображение слишком большое: не больше 50 мегапикселей");
    // Refused from the header: nowhere near the time 3.6 gigapixels would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST(VariantsTest, StopsDecodingPastTheTimeLimit) {
  // 9,000,000 pixels stay under the default pixel limit, which leaves time as the reason to
  // refuse. The noise is generated and encoded before makeVariants() is called, so it does not
  // count towards the 1 ms.
  const std::string big = png(noise(3000, 3000).get());
  auto variants = image::makeVariants(runtime(), big, kWidths, {.maxTime = std::chrono::milliseconds(1)});
  ASSERT_FALSE(variants.has_value());
  EXPECT_EQ(variants.error().code, static_cast<int>(image::Refusal::tooSlow));
  EXPECT_EQ(variants.error().message, "Изображение обрабатывается слишком долго");
}

struct BadCase {
  std::string name;
  std::string bytes;
  image::Refusal refusal;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class UndecodableTest : public ::testing::TestWithParam<BadCase> {};

// An unrecognised format and a recognised one that fails to decode must give different codes. The
// expected text comes from refusal() itself, so rewording a message does not break these cases.
TEST_P(UndecodableTest, RefusesWithARussianMessage) {
  auto variants = image::makeVariants(runtime(), GetParam().bytes, kWidths);
  ASSERT_FALSE(variants.has_value());
  EXPECT_EQ(variants.error().code, static_cast<int>(GetParam().refusal));
  EXPECT_EQ(variants.error().message, image::refusal(GetParam().refusal, {}).message);
}

// Half of a noise JPEG still has its header with 800 x 600, so the failure has to be noticed while
// decoding the pixels.
std::string truncatedJpeg() {
  const std::string whole = jpeg(noise(800, 600).get());
  return whole.substr(0, whole.size() / 2);
}

// The name generator feeds each name into the test's own name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pictures, UndecodableTest,
    ::testing::Values(BadCase{"empty", "", image::Refusal::unsupported},
                      BadCase{"text", "Это не картинка, а текст.", image::Refusal::unsupported},
                      BadCase{"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
                              image::Refusal::unsupported},
                      BadCase{"jpeg_signature_then_noise", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'x'),
                              image::Refusal::undecodable},
                      BadCase{"truncated_jpeg", truncatedJpeg(), image::Refusal::undecodable}),
    [](const auto& info) { return info.param.name; });

}  // namespace
