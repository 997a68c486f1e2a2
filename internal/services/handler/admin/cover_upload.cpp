#include "services/handler/admin/cover_upload.hpp"

#include "base/log.hpp"
#include "http/file_parts.hpp"
#include "services/media/store_upload.hpp"

namespace admin {

base::Result<std::string> TakeCoverUpload(const interfaces::IApp& app, const http::RequestContext& ctx,
                                          models::ArticleForm& form) {
  auto files = http::fileParts(ctx);
  if (!files) return base::fail(files.error());
  const http::form::FilePart* cover = nullptr;
  for (const auto& file : *files) {
    // The last non-empty file counts, as the last value of a text field does.
    if (file.name == kCoverField && !file.bytes.empty()) cover = &file;
  }
  if (cover == nullptr) return std::string();

  auto stored = media::StoreUpload(ctx.context(), app.GetMediaRepository(), cover->bytes);
  if (!stored) {
    if (stored.error() == media::NotAnImage) return stored.error().message;
    return base::fail(stored.error());
  }
  base::logLine("media: cover " + *stored + " stored (" + std::to_string(cover->bytes.size()) + " bytes)");
  form.Image = "/media/" + *stored;
  return std::string();
}

}  // namespace admin
