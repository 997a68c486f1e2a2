#pragma once
// What comes out of an uploaded picture: its resized copies, and the quality
// they are encoded at. Plain values, known to the server and to the worker
// process that makes them (worker.hpp), so nothing here needs libvips.

#include <string>
#include <string_view>
#include <vector>

namespace image {

enum class Format { webp, jpeg };

std::string_view mimeType(Format format);   // "image/webp", "image/jpeg"
std::string_view extension(Format format);  // "webp", "jpg"

struct Variant {
  Format format = Format::webp;
  int width = 0;
  int height = 0;
  std::string bytes;
};

struct Variants {
  int width = 0;  // the original as displayed (after EXIF orientation)
  int height = 0;
  bool keptAsIs = false;
  // The upload as it is to be stored and served: its metadata taken out and
  // nothing after the picture's end (stripped_original.hpp), or the picture
  // encoded afresh when its blocks could not be walked.
  std::string original;
  // Ascending by width, WebP before JPEG at each width; empty when kept as is.
  std::vector<Variant> files;
};

struct Quality {
  int webp = 78;
  int jpeg = 80;
};

}  // namespace image
