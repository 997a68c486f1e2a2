#include "http/kept_body.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "coding_budget.hpp"
#include "content_coding.hpp"

namespace http {

std::shared_ptr<const KeptBody> KeptBody::make(std::string bytes, std::string_view contentType) {
  return std::make_shared<const KeptBody>(std::move(bytes), contentType);
}

KeptBody::KeptBody(std::string bytes, std::string_view contentType) : contentType_(contentType) {
  if (bytes.size() >= kFileFrom && keepInFile(bytes)) return;
  owned_ = std::move(bytes);
  bytes_ = owned_;
}

bool KeptBody::keepInFile(const std::string& bytes) {
  const int file = ::memfd_create("kept-body", MFD_CLOEXEC);
  if (file < 0) return false;
  const auto size = static_cast<off_t>(bytes.size());
  void* mapped = ::ftruncate(file, size) == 0
                     ? ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                     : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    ::close(file);
    return false;
  }
  std::memcpy(mapped, bytes.data(), bytes.size());
  // Nobody writes it again; a stray write through the view must fault.
  ::mprotect(mapped, bytes.size(), PROT_READ);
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
    if (!compressed || !budget) return;
    compressed->shrink_to_fit();
    if (!budget->take(compressed->capacity())) return;
    copy.bytes = std::move(*compressed);
    copy.charged = budget;
    copy.usable = true;
  });
  return copy.usable ? &copy.bytes : nullptr;
}

}  // namespace http
