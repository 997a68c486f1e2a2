// The picture worker's messages as the other side might send them: byte 0
// even, a reply as the server reads it from the worker; odd, a request as
// the worker reads it. Whatever decodes must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/protocol.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

void FuzzReply(std::string_view message) {
  auto reply = image::protocol::decodeReply(message);
  if (!reply) return;
  Expect(image::protocol::encodeReply(*reply) == message);
}

void FuzzRequest(std::string_view message) {
  auto request = image::protocol::decodeRequest(message);
  if (!request) return;
  Expect(!request->widths.empty() && request->widths.size() <= image::protocol::kMaxWidths);
  Expect(image::protocol::encodeRequest(*request) == message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    FuzzRequest(message);
  } else {
    FuzzReply(message);
  }
  return 0;
}
