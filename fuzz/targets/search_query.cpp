// Search box input: whatever a reader types, the text shown back is valid
// UTF-8 of at most the allowed length, and the text handed to the full-text
// index holds only words, spaces and the prefix marks put there on purpose:
// no operator of boolean mode survives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "helpers/search_query.hpp"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

// The number of characters, or -1 when `text` is not well-formed UTF-8.
long Characters(std::string_view text) {
  long count = 0;
  while (!text.empty()) {
    const auto decoded = base::decodeUtf8(text);
    if (!decoded) return -1;
    text.remove_prefix(decoded->length);
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string shown = helpers::NormalizeSearchQuery(raw);
  const long length = Characters(shown);
  Expect(length >= 0 && static_cast<std::size_t>(length) <= helpers::kMaxSearchQueryChars);

  const auto words = helpers::SearchWords(shown);
  Expect(words.size() <= helpers::kMaxSearchWords);
  for (const std::string& word : words) {
    Expect(!word.empty() && word.size() <= helpers::kMaxSearchWordBytes);
    Expect(Characters(word) > 0);
  }
  const std::string boolean = helpers::BooleanModeQuery(words);
  for (const char c : boolean) Expect(std::string_view("+-<>()~\"@'%_;\\").find(c) == std::string_view::npos);
  return 0;
}
