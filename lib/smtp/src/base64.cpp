/*
 * Converts between raw bytes and base64 text by packing each group into a 24-bit number, three
 * bytes on one side and four 6-bit digits on the other. Encoding indexes the alphabet directly;
 * decoding uses a reverse table built from that same alphabet at compile time.
 */
#include "smtp/base64.hpp"

#include <array>
#include <cstdint>

namespace smtp {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  // -1 marks every byte outside the alphabet, "=" included, so padding in a wrong place fails the
  // digit lookup.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as a sum because size() - 3 would wrap around for inputs shorter than three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
  // The missing bytes count as zero bits: "Ma" gives digits 19, 22 and 4, hence "TWE=", and "M"
  // alone gives "TQ==".
  if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += kAlphabet[n >> 18 & 63];
  out += kAlphabet[n >> 12 & 63];
  out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
  out += '=';
  return out;
}

base::Result<std::string> decodeBase64(std::string_view text) {
  const auto invalid = [] { return base::fail("smtp: challenge is not valid base64"); };
  if (text.size() % 4 != 0) return invalid();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded; earlier groups have all four characters looked up as
    // digits.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return invalid();
    uint32_t n = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      const int8_t v = kDecodeTable[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return invalid();
      n |= static_cast<uint32_t>(v) << (18 - 6 * k);
    }
    out += static_cast<char>(n >> 16 & 0xff);
    // Each "=" stands for one byte less, so "TWE=" yields two bytes and "TQ==" one.
    if (pad < 2) out += static_cast<char>(n >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace smtp
