// Server replies, line by line, and base64 decoding of AUTH challenges.
// The first byte picks the mode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "smtp/reply.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

void FuzzReply(std::string_view text) {
  smtp::ReplyParser parser;
  std::size_t lines = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    text.remove_prefix(end == text.size() ? end : end + 1);
    auto added = parser.addLine(line);
    if (!added) return;  // the parser is spent
    ++lines;
    Expect(parser.reply().code >= 0 && parser.reply().code <= 999);
    if (*added) break;
  }
  if (lines == 0) return;
  std::size_t separators = 0;
  for (char c : parser.reply().text) separators += c == '\n';
  Expect(separators >= lines - 1);
}

void FuzzBase64(std::string_view text) {
  auto decoded = base::decodeBase64(text);
  if (decoded) {
    // Strict decoding accepts only canonical text, so encoding gives it back
    // up to the unused low bits of the last group.
    const std::string again = base::encodeBase64(*decoded);
    Expect(again.size() == text.size());
    Expect(base::decodeBase64(again) == decoded);
  }
  const std::string encoded = base::encodeBase64(text);
  auto back = base::decodeBase64(encoded);
  Expect(back.has_value() && *back == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    FuzzBase64(text);
  } else {
    FuzzReply(text);
  }
  return 0;
}
