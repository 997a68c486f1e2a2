/*
 * Decides from a picture's header facts whether it is refused, kept as it came, or resized, and to
 * which widths. planVariants runs the checks in order (loader, then positive dimensions, then
 * pixel count) and the first that fails gives the error. Only then does it work out the displayed
 * size and ask plannedWidths for the copies. Refusals are worded in one place, so the same kind
 * gives the same text for the same limits.
 */
#include "image/plan.hpp"

#include <algorithm>
#include <array>

namespace image {
namespace {

// libvips's loader classes for JPEG, PNG, WebP and GIF (PNG and GIF have had
// two implementations across libvips releases).
constexpr std::array<std::string_view, 6> kLoaders{"VipsForeignLoadJpegBuffer",  "VipsForeignLoadPngBuffer",
                                                   "VipsForeignLoadSpngBuffer",  "VipsForeignLoadWebpBuffer",
                                                   "VipsForeignLoadNsgifBuffer", "VipsForeignLoadGifBuffer"};

}  // namespace

bool isSupportedLoader(std::string_view loader) {
  for (auto allowed : kLoaders) {
    if (loader == allowed) return true;
  }
  return false;
}

namespace {

// The code and the domain go together: encodeReply in the protocol reads the code back through
// kErrorDomain.
base::Error refused(Refusal kind, std::string message) {
  return base::Error{.message = std::move(message), .code = static_cast<int>(kind), .domain = &kErrorDomain};
}

}  // namespace

base::Error refusal(Refusal kind, const Limits& limits) {
  switch (kind) {
    case Refusal::unsupported: return refused(kind, "Поддерживаются изображения JPEG, PNG, WebP и GIF");
    case Refusal::undecodable: return refused(kind, "Не удалось прочитать изображение: файл повреждён");
    case Refusal::tooLarge:
      // Whole megapixels, rounded down: the default 50'000'000 is shown as 50.
      return refused(kind, "Изображение слишком большое: не больше " + std::to_string(limits.maxPixels / 1'000'000) +
                               " мегапикселей");
    case Refusal::tooSlow: return refused(kind, "Изображение обрабатывается слишком долго");
    case Refusal::failed:
      return refused(kind, "Не удалось обработать изображение: сбой при обработке, попробуйте ещё раз");
    case Refusal::busy:
      return refused(kind, "Сейчас обрабатывается слишком много изображений: отправьте форму ещё раз через минуту");
  }
  // Reached only by a value that is none of the enumerators, for instance one cast from an int.
  return refused(kind, "Не удалось прочитать изображение");
}

// With 480, 960 and 1920 requested, a width of 1000 gives 480, 960, 1000; a width of 3000 gives
// 480, 960, 1920; a width of 300 gives just 300.
std::vector<int> plannedWidths(int width, std::span<const int> requested) {
  std::vector<int> widths;
  if (width <= 0 || requested.empty()) return widths;
  for (int w : requested) {
    if (w < width) widths.push_back(w);
  }
  const int top = std::min(width, requested.back());
  // When the picture is wider than the largest request, the loop has already added that width; the
  // check keeps it from appearing twice.
  if (widths.empty() || widths.back() != top) widths.push_back(top);
  return widths;
}

base::Result<Plan> planVariants(const Header& header, std::span<const int> requested, const Limits& limits) {
  if (!isSupportedLoader(header.loader)) return base::fail(refusal(Refusal::unsupported, limits));
  if (header.width <= 0 || header.height <= 0 || header.pages <= 0) {
    return base::fail(refusal(Refusal::undecodable, limits));
  }
  // Frames count too: an animation of 1000 x 1000 with 60 frames is 60 million pixels and breaks
  // the default limit, though one frame is far below it.
  const auto pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) *
                      static_cast<std::uint64_t>(header.pages);
  if (pixels > limits.maxPixels) return base::fail(refusal(Refusal::tooLarge, limits));

  Plan plan;
  // Widths are planned on the displayed side: a photo stored as 4000 x 3000 with a quarter turn is
  // 3000 wide here.
  plan.width = header.orientationSwaps ? header.height : header.width;
  plan.height = header.orientationSwaps ? header.width : header.height;
  plan.keepAsIs = header.pages > 1;
  if (!plan.keepAsIs) plan.widths = plannedWidths(plan.width, requested);
  return plan;
}

}  // namespace image
