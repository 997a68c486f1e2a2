/*
 * Maps a picture format to its names; anything but webp reads as JPEG.
 */
#include "image/variant.hpp"

namespace image {

std::string_view mimeType(Format format) { return format == Format::webp ? "image/webp" : "image/jpeg"; }
std::string_view extension(Format format) { return format == Format::webp ? "webp" : "jpg"; }

}  // namespace image
