#pragma once
// An uploaded picture as it may be published: the same pixels, byte for byte
// (no decoding, no re-encoding), without the blocks that describe the camera,
// the owner or the place (EXIF with its GPS position, XMP, IPTC, comments),
// and without anything after the picture's end (a second file appended to
// make a polyglot).
//
// Kept: what decoding needs: JPEG's JFIF and Adobe segments and ICC profile,
// PNG's colour and transparency chunks, WebP's ICC profile, animation and
// alpha, GIF's looping block. A JPEG's EXIF orientation (2-8) is kept as a
// minimal EXIF block holding that one field, so the picture stands as it did.
//
// Pure and thread-safe. Nothing is returned for bytes whose block structure
// cannot be walked to the picture's end (cut short, a length past the end),
// or that are none of JPEG, PNG, WebP and GIF: the caller then re-encodes.

#include <optional>
#include <string>
#include <string_view>

namespace image {

std::optional<std::string> strippedOriginal(std::string_view bytes);

}  // namespace image
