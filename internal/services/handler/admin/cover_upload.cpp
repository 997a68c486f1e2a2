#include "services/handler/admin/cover_upload.hpp"

#include "base/log.hpp"
#include "image/plan.hpp"
#include "services/cover/covers.hpp"
#include "services/handler/admin/owner_context.hpp"
#include "services/media/store_upload.hpp"

namespace admin {

std::string TakeCoverUpload(const app::Site& site, const http::RequestContext& ctx, const http::form::FormBody& body,
                            models::ArticleForm& form) {
  const http::form::FilePart* cover = nullptr;
  for (const auto& file : body.files()) {
    // The last non-empty file counts, as the last value of a text field does.
    if (file.name == kCoverField && !file.bytes.empty()) cover = &file;
  }
  if (cover == nullptr) return std::string();

  // Decoded before anything is stored: a picture that cannot be read (or
  // would cost too much to) leaves no file behind.
  const cover::Covers& covers = site.Covers;
  auto variants = covers.Make(cover->bytes);
  if (!variants) {
    base::logLine("media: cover refused (" + std::to_string(cover->bytes.size()) +
                  " bytes): " + variants.error().message);
    // Anything but a raster picture gets the form's own wording.
    if (variants.error().codeIn(image::kErrorDomain) == static_cast<int>(image::Refusal::unsupported)) {
      return media::NotAnImage.message;
    }
    return variants.error().message;
  }

  auto stored = covers.Store(OwnerContext(ctx), site.Media, site.Pictures, *variants);
  if (!stored) {
    if (stored.error() == media::NotAnImage) return stored.error().message;
    // Nothing of it is left (Covers::Store): the form comes back as sent.
    base::logLine("media: cover not stored (" + std::to_string(cover->bytes.size()) +
                  " bytes): " + stored.error().message);
    return std::string(kCoverNotStored);
  }
  // Pages that already name this picture now offer its copies. Every write
  // empties this instance's cache itself: its version watch leaves the
  // versions raised here alone.
  site.Cache.FlushAll();
  base::logLine("media: cover " + *stored + " stored (" + std::to_string(cover->bytes.size()) + " bytes, " +
                std::to_string(variants->original.size()) + " kept, " + std::to_string(variants->files.size()) +
                " copies)");
  form.Image = "/media/" + *stored;
  return std::string();
}

}  // namespace admin
