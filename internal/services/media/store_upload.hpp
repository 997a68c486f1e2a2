#pragma once
// Keeping an uploaded picture: the one place where bytes become a stored
// file. Whatever is later done with an upload (smaller variants of a cover)
// starts from here.

#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "interfaces/imedia_repository.hpp"

namespace media {

// The refusal of bytes that are no accepted picture, recognised with ==; its
// message is for the owner (Russian, naming the form field as the form rules
// do).
inline const base::Error NotAnImage{"Image должен быть изображением JPEG, PNG, WebP или GIF"};

// The name a file of these bytes and this extension is stored under: the
// first 128 bits of its SHA-256 in hex, a dot, the extension. Equal bytes get
// equal names, so a name never has to change.
std::string NameOf(std::string_view bytes, std::string_view extension);

struct StoredUpload {
  std::string Name;    // served at "/media/<name>"
  bool Added = false;  // stored by this call; false when the same bytes were there already
};

// Recognises the picture by its bytes and stores it (once: the same bytes
// again keep the first row). An unrecognised file fails with NotAnImage; a
// failed write returns the database's error.
base::Result<StoredUpload> StoreUpload(const base::Context& ctx, const interfaces::IMediaRepository& repository,
                                       std::string_view bytes);

}  // namespace media
