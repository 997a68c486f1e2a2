// Writes N phone-sized photos (4000 x 3000 JPEG, EXIF orientation and a
// camera name, a few MB each) into a folder, for measuring pages whose covers
// were uploaded straight from a phone. With a side, writes instead one
// <side> x <side> PNG of one colour ("large.png"): small to send (it
// compresses to little), as costly to decode as any picture of that size.
//
// usage: make_photos <folder> <count>
//        make_photos <folder> png <side>

#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth colour waves with fine grain: compresses like a photo, not like
// flat colour or pure noise.
VipsImage* photo(int seed) {
  VipsImage* xy = nullptr;
  vips_xyz(&xy, kWidth, kHeight, nullptr);
  VipsImage *x = nullptr, *y = nullptr;
  vips_extract_band(xy, &x, 0, nullptr);
  vips_extract_band(xy, &y, 1, nullptr);
  VipsImage *sx = nullptr, *sy = nullptr, *sum = nullptr, *sxy = nullptr;
  double ax = 0.9 + 0.05 * seed, ay = 1.3 + 0.03 * seed;
  vips_linear1(x, &sx, ax, 10.0 * seed, nullptr);
  vips_linear1(y, &sy, ay, 7.0 * seed, nullptr);
  vips_add(sx, sy, &sum, nullptr);
  VipsImage *wx = nullptr, *wy = nullptr, *wxy = nullptr;
  vips_sin(sx, &wx, nullptr);
  vips_sin(sy, &wy, nullptr);
  vips_linear1(sum, &sxy, 0.5, 0, nullptr);
  vips_sin(sxy, &wxy, nullptr);
  VipsImage* waves[] = {wx, wy, wxy};
  VipsImage* rgb = nullptr;
  vips_bandjoin(waves, &rgb, 3, nullptr);
  VipsImage* grain = nullptr;
  vips_gaussnoise(&grain, kWidth, kHeight, "sigma", 6.0, "mean", 0.0, nullptr);
  VipsImage* scaled = nullptr;
  vips_linear1(rgb, &scaled, 90.0, 128.0, nullptr);
  VipsImage* grainy = nullptr;
  vips_add(scaled, grain, &grainy, nullptr);
  VipsImage* bytes = nullptr;
  vips_cast(grainy, &bytes, VIPS_FORMAT_UCHAR, nullptr);
  VipsImage* out = nullptr;
  vips_copy(bytes, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  for (VipsImage* i : {xy, x, y, sx, sy, sum, sxy, wx, wy, wxy, rgb, grain, scaled, grainy, bytes}) g_object_unref(i);
  return out;
}

int largePng(const std::string& folder, int side) {
  VipsImage* black = nullptr;
  vips_black(&black, side, side, "bands", 3, nullptr);
  VipsImage* lit = nullptr;
  vips_linear1(black, &lit, 1.0, 96.0, nullptr);
  VipsImage* bytes = nullptr;
  vips_cast(lit, &bytes, VIPS_FORMAT_UCHAR, nullptr);
  VipsImage* rgb = nullptr;
  vips_copy(bytes, &rgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  const std::string path = folder + "/large.png";
  const int rc = vips_pngsave(rgb, path.c_str(), "compression", 9, nullptr);
  if (rc != 0) std::fprintf(stderr, "%s: %s\n", path.c_str(), vips_error_buffer());
  for (VipsImage* i : {black, lit, bytes, rgb}) g_object_unref(i);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "usage: make_photos <folder> <count> | make_photos <folder> png <side>\n");
    return 2;
  }
  if (argc == 4) return largePng(argv[1], std::atoi(argv[3]));
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    VipsImage* picture = photo(i);
    vips_image_set_int(picture, VIPS_META_ORIENTATION, 1);
    vips_image_set_string(picture, "exif-ifd0-Make", "Phone");
    const std::string path = std::string(argv[1]) + "/photo-" + std::to_string(i + 1) + ".jpg";
    if (vips_jpegsave(picture, path.c_str(), "Q", 88, nullptr) != 0) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), vips_error_buffer());
      return 1;
    }
    g_object_unref(picture);
  }
  return 0;
}
