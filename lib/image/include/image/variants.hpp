#pragma once
// Resized, cleaned copies of an uploaded picture: for each planned width
// (plan.hpp) one WebP and one JPEG, with the EXIF orientation applied, the
// colours in sRGB and every metadata block (EXIF with its location, XMP,
// IPTC, ICC) left out. Transparency stays in WebP and is laid on white in
// JPEG. An animation gets no variants (Plan::keepAsIs) but is still decoded
// once, within the limits, so a broken file is refused all the same. The
// original itself comes back as it is to be stored (Variants::original).
//
// Blocking: the calling thread decodes and encodes (a 12 Mpx phone photo
// takes a few hundred milliseconds on two cores); run it off the event loop.
// Thread-safe: pictures may be resized on several threads at once.
// Memory: the source is decoded shrunk to the largest width where the format
// allows (JPEG); only that one reduced copy is held in memory, every variant
// is made from it.

#include <span>
#include <string_view>

#include "base/error.hpp"
#include "image/plan.hpp"
#include "image/runtime.hpp"
#include "image/variant.hpp"

namespace image {

// Variants of `bytes` at `widths` (ascending). Fails with a refusal
// (plan.hpp: Refusal code, Russian message) for a picture that is not JPEG,
// PNG, WebP or GIF, does not decode, has too many pixels or takes too long;
// an encoder failure is reported the same way as undecodable.
base::Result<Variants> makeVariants(const Runtime& runtime, std::string_view bytes, std::span<const int> widths,
                                    const Limits& limits = {}, const Quality& quality = {});

}  // namespace image
