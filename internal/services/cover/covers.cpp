#include "services/cover/covers.hpp"

#include <string>

#include "helpers/cover.hpp"
#include "models/media.hpp"
#include "models/picture.hpp"

namespace cover {

base::Result<image::Variants> Covers::Make(std::string_view bytes) const {
  return worker_.makeVariants(bytes, kWidths, limits_);
}

base::Status Covers::Store(const base::Context& ctx, const interfaces::IMediaRepository& media,
                           const interfaces::IPictureRepository& pictures, std::string_view original,
                           const image::Variants& variants) const {
  std::string widths;
  for (const auto& file : variants.files) {
    const std::string name = helpers::CoverVariantName(original, file.width, image::extension(file.format));
    models::Media copy{name, std::string(image::mimeType(file.format)), file.bytes, 0};
    if (auto added = media.Add(ctx, copy); !added) return added;
    if (file.format == image::Format::webp) {
      if (!widths.empty()) widths += ',';
      widths += std::to_string(file.width);
    }
  }
  return pictures.Add(ctx, models::Picture{std::string(original), variants.width, variants.height, widths});
}

}  // namespace cover
