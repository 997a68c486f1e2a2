#pragma once
// What to make of an uploaded picture, decided from its header alone: no
// pixel has been decoded when this runs, so a decompression bomb (a small
// file declaring a huge canvas) is refused before it costs memory or time.
//
// Pure and thread-safe.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace image {

// The domain of a refused picture's error.
inline constexpr base::ErrorDomain kErrorDomain{"image"};

// Error codes (base::Error::code, in kErrorDomain) of a refused picture; the
// message is Russian and fit to show the owner as it is.
enum class Refusal : int {
  unsupported = 1,  // not JPEG, PNG, WebP or GIF
  undecodable,      // the bytes claim a format but do not decode
  tooLarge,         // more pixels than Limits::maxPixels
  tooSlow,          // decoding ran past Limits::maxTime
  failed,           // the worker process crashed or gave no usable answer (worker.hpp)
  busy,             // every worker taken and the queue full (worker_gate.hpp); never sent by a worker
};

struct Limits {
  // 50 Mpx covers every phone camera's default output (12-50 Mpx). Decoding
  // streams, so memory stays far below width x height x bands even at this size.
  std::uint64_t maxPixels = 50'000'000;
  // Wall time for decoding and encoding every variant of one picture.
  std::chrono::milliseconds maxTime{15'000};
};

// The refusal of `kind` with its Russian message (naming the limit it broke).
base::Error refusal(Refusal kind, const Limits& limits);

// The facts read from a picture's header.
struct Header {
  std::string_view loader;  // libvips loader class, e.g. "VipsForeignLoadJpegBuffer"
  int width = 0;            // as stored, before EXIF orientation
  int height = 0;
  int pages = 1;                  // frames of an animation
  bool orientationSwaps = false;  // EXIF orientation 5-8 turns the picture a quarter
};

struct Plan {
  // Animations are stored as they came, with no variants: resizing every
  // frame costs much, and an animated cover is the owner's explicit choice.
  bool keepAsIs = false;
  int width = 0;  // as displayed, after EXIF orientation
  int height = 0;
  std::vector<int> widths;  // variant widths, ascending; empty when kept as is
};

// Whether `loader` (a libvips loader class) reads JPEG, PNG, WebP or GIF.
bool isSupportedLoader(std::string_view loader);

// Variant widths for a picture `width` pixels wide: every requested width
// below it, and the smaller of `width` and the largest requested width, so
// nothing is ever wider than the original and a narrow picture still gets one
// cleaned-up copy at its own width. `requested` must be ascending.
std::vector<int> plannedWidths(int width, std::span<const int> requested);

base::Result<Plan> planVariants(const Header& header, std::span<const int> requested, const Limits& limits);

}  // namespace image
