#include "image/variants.hpp"

#include <vips/vips.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "image/stripped_original.hpp"

namespace image {
namespace {

using Clock = std::chrono::steady_clock;

// Refuse on a decoder's warning too: libjpeg reports a file cut short only as
// a warning, and a half-grey cover is worse than asking for the file again.
constexpr VipsFailOn kFailOn = VIPS_FAIL_ON_WARNING;

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// libvips raises the kill flag of an image being computed from its "eval"
// progress signal; the sink then stops between tiles and the call fails.
struct Deadline {
  Clock::time_point at;
  std::atomic<bool> passed = false;
};

void onEval(VipsImage* image, VipsProgress*, void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if (Clock::now() >= deadline->at) {
    deadline->passed = true;
    vips_image_set_kill(image, TRUE);
  }
}

void watch(VipsImage* image, Deadline& deadline) {
  vips_image_set_progress(image, TRUE);
  g_signal_connect(image, "eval", G_CALLBACK(onEval), &deadline);
}

// One refusal for a failed libvips call; the library's message is dropped
// from its shared buffer, the owner gets ours.
base::Error failure(const Deadline& deadline, const Limits& limits) {
  vips_error_clear();
  return refusal(deadline.passed || Clock::now() >= deadline.at ? Refusal::tooSlow : Refusal::undecodable, limits);
}

base::Result<Header> readHeader(std::string_view bytes, Image& opened, const Limits& limits) {
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr) {
    vips_error_clear();
    return base::fail(refusal(Refusal::unsupported, limits));
  }
  Header header{.loader = loader};
  // Header only: loaders read the pixels when an image is computed.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                "fail_on", kFailOn, nullptr);
  if (image == nullptr) {
    vips_error_clear();
    return base::fail(refusal(isSupportedLoader(loader) ? Refusal::undecodable : Refusal::unsupported, limits));
  }
  opened.reset(image);
  header.width = vips_image_get_width(image);
  header.height = vips_image_get_height(image);
  header.pages = vips_image_get_n_pages(image);
  header.orientationSwaps = vips_image_get_orientation_swap(image);
  return header;
}

// Decodes every frame once, so a broken animation is refused though kept as is.
base::Status decodeAll(std::string_view bytes, Deadline& deadline, const Limits& limits) {
  VipsImage* frames = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "n", -1, "access",
                                                 VIPS_ACCESS_SEQUENTIAL, "fail_on", kFailOn, nullptr);
  if (frames == nullptr) return base::fail(failure(deadline, limits));
  Image owned(frames);
  watch(frames, deadline);
  double average = 0;
  if (vips_avg(frames, &average, nullptr) != 0) return base::fail(failure(deadline, limits));
  return {};
}

// Metadata blocks and the fields libvips parses out of them. Savers are also
// told to strip, but libvips 8.14's WebP saver still writes EXIF and XMP from
// these fields, so they go from the image itself.
bool isMetadata(std::string_view name) {
  return name.starts_with("exif-") || name.starts_with("xmp-") || name.starts_with("iptc-") ||
         name.starts_with("icc-") || name.starts_with("photoshop-") || name.ends_with("-comment") ||
         name.find("-comment-") != std::string_view::npos || name == VIPS_META_ORIENTATION;
}

void* collectMetadata(VipsImage*, const char* name, GValue*, void* data) {
  if (isMetadata(name)) static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return nullptr;
}

void stripMetadata(VipsImage* image) {
  std::vector<std::string> names;
  vips_image_map(image, collectMetadata, &names);
  for (const auto& name : names) vips_image_remove(image, name.c_str());
}

// JPEG decodes straight to 1/2, 1/4 or 1/8 of its size: the largest such
// shrink that still leaves `width` pixels is taken.
int jpegShrink(std::string_view loader, int displayedWidth, int width) {
  if (loader != "VipsForeignLoadJpegBuffer") return 1;
  int shrink = 1;
  while (shrink < 8 && displayedWidth / (shrink * 2) >= width) shrink *= 2;
  return shrink;
}

// One step of the decoding pipeline: `step` makes `out` from `in`; a failure
// becomes the caller's refusal.
template <class Step>
base::Status then(Image& current, Step step, Deadline& deadline, const Limits& limits) {
  VipsImage* out = nullptr;
  if (step(current.get(), &out) != 0) return base::fail(failure(deadline, limits));
  current.reset(out);
  return {};
}

// Colours to sRGB: through the embedded profile when there is one (phones
// shoot in Display P3), by the colour-space rules otherwise.
int toSrgb(VipsImage* in, VipsImage** out) {
  if (vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0 &&
      vips_icc_transform(in, out, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL, nullptr) == 0) {
    return 0;
  }
  vips_error_clear();
  return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
}

// The picture at `width`, upright, in sRGB, eight bits a band, without
// metadata, held in memory.
base::Result<Image> decodeAt(std::string_view bytes, const Header& header, const Plan& plan, int width,
                             Deadline& deadline, const Limits& limits) {
  const int shrink = jpegShrink(header.loader, plan.width, width);
  VipsImage* loaded = shrink > 1
                          ? vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                       "fail_on", kFailOn, "shrink", shrink, nullptr)
                          : vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                       "fail_on", kFailOn, nullptr);
  if (loaded == nullptr) return base::fail(failure(deadline, limits));
  Image current(loaded);
  auto steps = {
      +[](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); },
      +[](VipsImage* in, VipsImage** out) { return toSrgb(in, out); },
      +[](VipsImage* in, VipsImage** out) { return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr); },
  };
  for (auto step : steps) {
    if (auto done = then(current, step, deadline, limits); !done) return base::fail(done.error());
  }
  const double scale = static_cast<double>(width) / vips_image_get_width(current.get());
  if (scale < 1.0) {
    auto resize = [scale](VipsImage* in, VipsImage** out) {
      return vips_resize(in, out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    };
    if (auto done = then(current, resize, deadline, limits); !done) return base::fail(done.error());
  }
  watch(current.get(), deadline);
  VipsImage* memory = vips_image_copy_memory(current.get());
  if (memory == nullptr) return base::fail(failure(deadline, limits));
  Image held(memory);
  stripMetadata(held.get());
  return held;
}

base::Result<Image> resized(VipsImage* source, int width, Deadline& deadline, const Limits& limits) {
  if (vips_image_get_width(source) == width) {
    g_object_ref(source);
    return Image(source);
  }
  VipsImage* out = nullptr;
  const double scale = static_cast<double>(width) / vips_image_get_width(source);
  if (vips_resize(source, &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
    return base::fail(failure(deadline, limits));
  }
  return Image(out);
}

base::Result<Image> onWhite(VipsImage* source, Deadline& deadline, const Limits& limits) {
  if (!vips_image_hasalpha(source)) {
    g_object_ref(source);
    return Image(source);
  }
  VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
  VipsImage* out = nullptr;
  const int rc = vips_flatten(source, &out, "background", white, nullptr);
  vips_area_unref(VIPS_AREA(white));
  if (rc != 0) return base::fail(failure(deadline, limits));
  return Image(out);
}

// WebP goes through libwebp's own encoder: libvips 8.14's WebP saver writes
// an EXIF block (orientation, resolution) even when told to strip.
base::Result<std::string> encodeWebp(VipsImage* picture, const Quality& quality, Deadline& deadline,
                                     const Limits& limits) {
  watch(picture, deadline);
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(picture, &size);
  if (pixels == nullptr) return base::fail(failure(deadline, limits));
  const int width = vips_image_get_width(picture);
  const int height = vips_image_get_height(picture);
  const int bands = vips_image_get_bands(picture);
  const auto* rows = static_cast<const uint8_t*>(pixels);
  uint8_t* output = nullptr;
  const size_t length = bands == 4 ? WebPEncodeRGBA(rows, width, height, width * 4, quality.webp, &output)
                                   : WebPEncodeRGB(rows, width, height, width * 3, quality.webp, &output);
  g_free(pixels);
  if (length == 0) return base::fail(refusal(Refusal::undecodable, limits));
  std::string bytes(reinterpret_cast<const char*>(output), length);
  WebPFree(output);
  if (Clock::now() >= deadline.at) return base::fail(refusal(Refusal::tooSlow, limits));
  return bytes;
}

base::Result<std::string> encodeJpeg(VipsImage* picture, const Quality& quality, Deadline& deadline,
                                     const Limits& limits) {
  watch(picture, deadline);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(picture, &buffer, &length, "Q", quality.jpeg, "strip", TRUE, "optimize_coding", TRUE,
                           "interlace", TRUE, nullptr) != 0) {
    return base::fail(failure(deadline, limits));
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

base::Status addVariants(VipsImage* source, int width, const Quality& quality, Deadline& deadline, const Limits& limits,
                         std::vector<Variant>& files) {
  auto sized = resized(source, width, deadline, limits);
  if (!sized) return base::fail(sized.error());
  auto webp = encodeWebp(sized->get(), quality, deadline, limits);
  if (!webp) return base::fail(webp.error());
  auto flat = onWhite(sized->get(), deadline, limits);
  if (!flat) return base::fail(flat.error());
  auto jpeg = encodeJpeg(flat->get(), quality, deadline, limits);
  if (!jpeg) return base::fail(jpeg.error());
  const int height = vips_image_get_height(sized->get());
  files.push_back({Format::webp, width, height, std::move(*webp)});
  files.push_back({Format::jpeg, width, height, std::move(*jpeg)});
  return {};
}

bool isJpeg(std::string_view loader) { return loader == "VipsForeignLoadJpegBuffer"; }

// A still picture whose blocks could not be walked, though libvips read it,
// encoded afresh: upright, without metadata, JPEG as JPEG and the rest as PNG
// (lossless).
base::Result<std::string> encodedAfresh(std::string_view bytes, const Header& header, Deadline& deadline,
                                        const Limits& limits) {
  VipsImage* loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                                 "fail_on", kFailOn, nullptr);
  if (loaded == nullptr) return base::fail(failure(deadline, limits));
  Image current(loaded);
  auto upright = [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); };
  if (auto done = then(current, upright, deadline, limits); !done) return base::fail(done.error());
  stripMetadata(current.get());
  watch(current.get(), deadline);
  void* buffer = nullptr;
  size_t length = 0;
  const int rc = isJpeg(header.loader)
                     ? vips_jpegsave_buffer(current.get(), &buffer, &length, "Q", 92, "strip", TRUE, nullptr)
                     : vips_pngsave_buffer(current.get(), &buffer, &length, "strip", TRUE, nullptr);
  if (rc != 0) return base::fail(failure(deadline, limits));
  std::string encoded(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return encoded;
}

// The upload as it is stored: the same bytes without metadata or a tail
// (stripped_original.hpp), or, where its blocks cannot be walked, encoded
// afresh. An animation is never re-encoded: it is refused instead.
base::Result<std::string> storedOriginal(std::string_view bytes, const Header& header, bool animated,
                                         Deadline& deadline, const Limits& limits) {
  if (auto stripped = strippedOriginal(bytes)) return std::move(*stripped);
  if (animated) return base::fail(refusal(Refusal::undecodable, limits));
  return encodedAfresh(bytes, header, deadline, limits);
}

}  // namespace

base::Result<Variants> makeVariants(const Runtime&, std::string_view bytes, std::span<const int> widths,
                                    const Limits& limits, const Quality& quality) {
  Deadline deadline{.at = Clock::now() + limits.maxTime};
  Image opened;
  auto header = readHeader(bytes, opened, limits);
  if (!header) return base::fail(header.error());
  auto plan = planVariants(*header, widths, limits);
  if (!plan) return base::fail(plan.error());
  opened.reset();

  Variants result{.width = plan->width, .height = plan->height, .keptAsIs = plan->keepAsIs};
  if (plan->keepAsIs) {
    if (auto decoded = decodeAll(bytes, deadline, limits); !decoded) return base::fail(decoded.error());
  } else {
    auto largest = decodeAt(bytes, *header, *plan, plan->widths.back(), deadline, limits);
    if (!largest) return base::fail(largest.error());
    for (int width : plan->widths) {
      if (auto added = addVariants(largest->get(), width, quality, deadline, limits, result.files); !added) {
        return base::fail(added.error());
      }
    }
  }
  auto original = storedOriginal(bytes, *header, plan->keepAsIs, deadline, limits);
  if (!original) return base::fail(original.error());
  result.original = std::move(*original);
  return result;
}

}  // namespace image
