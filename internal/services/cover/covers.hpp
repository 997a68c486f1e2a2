#pragma once
// Uploaded covers: the smaller copies of a picture, made once when it is
// uploaded and stored beside it as media files of their own, named after it
// ("<stem>-960.webp" beside "<stem>.jpg"), with a row that tells the pages
// which widths exist (table media_picture).
//
// Thread-safe; every call blocks its caller (starting the worker, decoding and
// encoding take a few hundred milliseconds for a phone photo, each write a
// statement).

#include <string_view>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "image/plan.hpp"
#include "image/variant.hpp"
#include "image/worker.hpp"
#include "interfaces/imedia_repository.hpp"
#include "interfaces/ipicture_repository.hpp"

namespace cover {

// The widths made of every cover: a phone's card (480 at 1x, 960 at 2x and
// 3x), a desktop card at 2x, the article column at 2x.
inline constexpr int kWidths[] = {480, 960, 1600};

class Covers {
 public:
  // Copies are made by `worker`'s process, one per call.
  Covers(image::Worker worker, image::Limits limits) : worker_(std::move(worker)), limits_(limits) {}

  // The copies of `bytes`, or a refusal (image/plan.hpp) whose Russian
  // message is for the owner. Stores nothing.
  base::Result<image::Variants> Make(std::string_view bytes) const;

  // Stores the original as the worker handed it back (Variants::original,
  // stripped of its metadata) under the name of its bytes, every copy named
  // after it, then the picture's row, and returns the original's name. Each
  // write raises the site version (the repositories' site transaction).
  // A failure part-way removes what this call stored (a file an earlier
  // upload of the same picture stored stays) and returns the first database
  // error, so no copy is left without its row.
  base::Result<std::string> Store(const base::Context& ctx, const interfaces::IMediaRepository& media,
                                  const interfaces::IPictureRepository& pictures,
                                  const image::Variants& variants) const;

 private:
  image::Worker worker_;
  image::Limits limits_;
};

}  // namespace cover
