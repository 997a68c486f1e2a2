/*
 * Has a worker make the smaller copies of a picture and stores them as media files. Make only
 * produces the copies; Store takes them and writes the original, then each copy, then the
 * picture's row. Store keeps a list of the files it added, and a failure after the original is in
 * hands that list to removeStored.
 */
#include "services/cover/covers.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "helpers/cover.hpp"
#include "models/media.hpp"
#include "models/picture.hpp"
#include "services/media/store_upload.hpp"

namespace cover {
namespace {

// Takes back the files an upload stored before it failed; a file that cannot
// be removed now is named in the log.
void removeStored(const base::Context& ctx, const interfaces::IMediaRepository& media,
                  const std::vector<std::string>& stored) {
  // Goes from the newest file to the oldest and carries on after a failed removal, so one stuck
  // file does not keep the rest.
  for (auto name = stored.rbegin(); name != stored.rend(); ++name) {
    if (auto removed = media.Remove(ctx, *name); !removed) {
      base::logLine("media: " + *name + " of a failed upload not removed: " + removed.error().message);
    }
  }
}

}  // namespace

base::Result<image::Variants> Covers::Make(std::string_view bytes) const {
  return worker_.makeVariants(bytes, kWidths, limits_);
}

base::Result<std::string> Covers::Store(const base::Context& ctx, const interfaces::IMediaRepository& media,
                                        const interfaces::IPictureRepository& pictures,
                                        const image::Variants& variants) const {
  auto original = media::StoreUpload(ctx, media, variants.original);
  if (!original) return base::fail(original.error());
  std::vector<std::string> stored;
  // Only a file this call added is listed; one that was already there belongs to an earlier upload
  // and must survive the clean-up.
  if (original->Added) stored.push_back(original->Name);
  auto failed = [&](const base::Error& error) -> base::Result<std::string> {
    removeStored(ctx, media, stored);
    return base::fail(error);
  };

  std::string widths;
  for (const auto& file : variants.files) {
    std::string name = helpers::CoverVariantName(original->Name, file.width, image::extension(file.format));
    auto added = media.Add(ctx, models::Media{name, std::string(image::mimeType(file.format)), file.bytes, 0});
    if (!added) return failed(added.error());
    if (*added) stored.push_back(std::move(name));
    // Counting one format lists a width once even if it was made in several: webp copies of 480
    // and 960 give "480,960".
    if (file.format == image::Format::webp) {
      if (!widths.empty()) widths += ',';
      widths += std::to_string(file.width);
    }
  }
  if (auto row = pictures.Add(ctx, models::Picture{original->Name, variants.width, variants.height, widths}); !row) {
    return failed(row.error());
  }
  return std::move(original->Name);
}

}  // namespace cover
