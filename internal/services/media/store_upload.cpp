/*
 * Turns uploaded bytes into a stored row: the content decides the type, the type gives the
 * extension, and hash and extension make the name.
 */
#include "services/media/store_upload.hpp"

#include <openssl/sha.h>

#include <array>

#include "services/media/image_type.hpp"

namespace media {

std::string NameOf(std::string_view bytes, std::string_view extension) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(32 + 1 + extension.size());
  // Half of the 32-byte digest, two digits per byte with the high half first: 0xA7 gives "a7", 32
  // digits in all.
  for (std::size_t i = 0; i < 16; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0xF];
  }
  name += '.';
  name += extension;
  return name;
}

base::Result<StoredUpload> StoreUpload(const base::Context& ctx, const interfaces::IMediaRepository& repository,
                                       std::string_view bytes) {
  // Comes first, so refused bytes are neither hashed nor sent to the repository.
  auto type = ImageTypeOf(bytes);
  if (!type) return base::fail(NotAnImage);
  models::Media file{NameOf(bytes, type->extension), std::string(type->contentType), std::string(bytes), 0};
  auto added = repository.Add(ctx, file);
  if (!added) return base::fail(added.error());
  return StoredUpload{std::move(file.Name), *added};
}

}  // namespace media
