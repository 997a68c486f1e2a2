#include "services/media/image_type.hpp"

#include <array>

namespace media {
namespace {

using namespace std::string_view_literals;

struct Signature {
  std::string_view prefix;
  ImageType type;
};

// JPEG: SOI followed by the first marker's 0xFF; GIF: both versions; PNG: the
// eight-byte signature.
const std::array<Signature, 4> kSignatures{{
    {"\xFF\xD8\xFF"sv, {"image/jpeg", "jpg"}},
    {"\x89PNG\r\n\x1A\n"sv, {"image/png", "png"}},
    {"GIF87a"sv, {"image/gif", "gif"}},
    {"GIF89a"sv, {"image/gif", "gif"}},
}};

// WebP: a RIFF container ("RIFF", four length bytes) whose form type is "WEBP"
// followed by one of its chunk kinds.
bool isWebP(std::string_view bytes) {
  if (bytes.size() < 16 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP") return false;
  auto chunk = bytes.substr(12, 4);
  return chunk == "VP8 " || chunk == "VP8L" || chunk == "VP8X";
}

}  // namespace

std::optional<ImageType> ImageTypeOf(std::string_view bytes) {
  for (const auto& signature : kSignatures) {
    // A signature alone is no picture.
    if (bytes.size() > signature.prefix.size() && bytes.starts_with(signature.prefix)) return signature.type;
  }
  if (isWebP(bytes)) return ImageType{"image/webp", "webp"};
  return std::nullopt;
}

}  // namespace media
