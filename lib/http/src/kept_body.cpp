/*
 * Holds one response body, in memory or as a mapped file, with compressed copies made on demand.
 * bytes_ views whichever storage was chosen, so that storage must stay in place while the object
 * lives. The constructor tries a file for large bodies and falls back to the string; the
 * destructor returns the charged budget, then releases the mapping and the descriptor.
 */
#include "http/kept_body.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unnamed_file.hpp"
#include "coding_budget.hpp"
#include "content_coding.hpp"

namespace http {

std::shared_ptr<const KeptBody> KeptBody::make(std::string bytes, std::string_view contentType) {
  return std::make_shared<const KeptBody>(std::move(bytes), contentType);
}

// Takes ownership of file: it is closed on failure and when empty, otherwise the body keeps it and
// closes it at the end.
std::shared_ptr<const KeptBody> KeptBody::fromFile(int file, std::string_view contentType) {
  struct stat about {};
  if (::fstat(file, &about) != 0) {
    ::close(file);
    return nullptr;
  }
  auto body = std::make_shared<KeptBody>(std::string(), contentType);
  const auto size = static_cast<std::size_t>(about.st_size);
  // mmap refuses a length of zero, so an empty file becomes an empty body without a mapping.
  if (size == 0) {
    ::close(file);
    return body;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
  if (mapped == MAP_FAILED) {
    ::close(file);
    return nullptr;
  }
  body->file_ = file;
  body->mapped_ = mapped;
  body->bytes_ = std::string_view(static_cast<const char*>(mapped), size);
  return body;
}

KeptBody::KeptBody(std::string bytes, std::string_view contentType) : contentType_(contentType) {
  if (bytes.size() >= kFileFrom && keepInFile(bytes)) return;
  owned_ = std::move(bytes);
  bytes_ = owned_;
}

bool KeptBody::keepInFile(const std::string& bytes) {
  // On disk where it fits: the page cache hands a regular file's pages to a
  // socket in batches.
  const int file = base::openUnnamedFile(bytes.size());
  if (file < 0) return false;
  // Written as a file is, so that its pages may come in large folios; then
  // mapped with every page in place, so that they count as ours.
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n > 0) done += static_cast<std::size_t>(n);
    // A short write goes on from done: 6 of 10 bytes leave 4 to write at offset 6. An interrupted
    // call is retried; a zero result or another error gives up.
    written = n > 0 || (n < 0 && errno == EINTR);
  }
  void* mapped = written ? ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED | MAP_POPULATE, file, 0) : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    ::close(file);
    return false;
  }
  file_ = file;
  mapped_ = mapped;
  bytes_ = std::string_view(static_cast<const char*>(mapped), bytes.size());
  return true;
}

KeptBody::~KeptBody() {
  for (Copy& copy : copies_) {
    if (copy.charged) copy.charged->give(copy.bytes.capacity());
  }
  if (mapped_ != nullptr) ::munmap(mapped_, bytes_.size());
  if (file_ >= 0) ::close(file_);
}

const std::string* KeptBody::encoded(int coding, const std::shared_ptr<detail::CodingBudget>& budget) const {
  if (coding <= 0 || static_cast<std::size_t>(coding) >= kCodings) return nullptr;
  Copy& copy = copies_[static_cast<std::size_t>(coding)];
  // Concurrent first askers wait for the one that compresses.
  std::call_once(copy.made, [&] {
    std::optional<std::string> compressed = detail::compress(static_cast<detail::ContentCoding>(coding), bytes_);
    // The outcome is settled once: failed compression or a missing or refused budget leaves the
    // copy unusable, and later callers get null without another try.
    if (!compressed || !budget) return;
    // Shrinking comes before the charge, because capacity, not size, is taken here and given back
    // in the destructor.
    compressed->shrink_to_fit();
    if (!budget->take(compressed->capacity())) return;
    copy.bytes = std::move(*compressed);
    copy.charged = budget;
    copy.usable = true;
  });
  return copy.usable ? &copy.bytes : nullptr;
}

}  // namespace http
