#pragma once
// Which picture a file is, told from its first bytes (its name and the type
// a browser claims are never trusted). Only raster formats that browsers show
// in <img> and that cannot carry script are accepted: JPEG, PNG, WebP, GIF.
// SVG is refused on purpose: it is a document that may hold script.

#include <optional>
#include <string_view>

namespace media {

struct ImageType {
  std::string_view contentType;  // "image/png"
  std::string_view extension;    // "png", without the dot
};

std::optional<ImageType> ImageTypeOf(std::string_view bytes);

}  // namespace media
