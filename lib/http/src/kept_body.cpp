#include "http/kept_body.hpp"

#include "coding_budget.hpp"
#include "content_coding.hpp"

namespace http {

std::shared_ptr<const KeptBody> KeptBody::make(std::string bytes, std::string_view contentType) {
  return std::make_shared<const KeptBody>(std::move(bytes), contentType);
}

KeptBody::KeptBody(std::string bytes, std::string_view contentType)
    : bytes_(std::move(bytes)), contentType_(contentType) {}

KeptBody::~KeptBody() {
  for (Copy& copy : copies_) {
    if (copy.charged) copy.charged->give(copy.bytes.capacity());
  }
}

const std::string* KeptBody::encoded(int coding, const std::shared_ptr<detail::CodingBudget>& budget) const {
  if (coding <= 0 || static_cast<std::size_t>(coding) >= kCodings) return nullptr;
  Copy& copy = copies_[static_cast<std::size_t>(coding)];
  // Concurrent first askers wait for the one that compresses.
  std::call_once(copy.made, [&] {
    std::optional<std::string> compressed = detail::Compress(static_cast<detail::ContentCoding>(coding), bytes_);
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
