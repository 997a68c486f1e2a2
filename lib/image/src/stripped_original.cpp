/*
 * Copies an uploaded picture block by block without re-encoding it, leaving out metadata and
 * whatever follows the picture's end. strippedOriginal picks a walker by the leading bytes; the
 * walker checks a block's length against the input before slicing it and appends the blocks its
 * keep function accepts. The walkers share no state. A block that does not fit, or an input that
 * ends early, gives nullopt, which storedOriginal answers by re-encoding a still and refusing an
 * animation.
 */
#include "image/stripped_original.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace image {
namespace {

// Takes at most four bytes, highest first: 01 12 gives 0x0112. The caller checks the range, and
// the unsigned cast keeps a byte such as 0xE1 from sign-extending over the higher bits.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

unsigned char byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// --- JPEG -------------------------------------------------------------------

constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kApp2 = 0xE2;
constexpr unsigned char kApp14 = 0xEE;
constexpr unsigned char kApp15 = 0xEF;
constexpr unsigned char kCom = 0xFE;

// The orientation field of an EXIF block ("Exif\0\0" and a TIFF structure),
// 1 when it has none or cannot be read.
int exifOrientation(std::string_view exif) {
  if (!exif.starts_with(std::string_view("Exif\0\0", 6))) return 1;
  const std::string_view tiff = exif.substr(6);
  if (tiff.size() < 8) return 1;
  const bool little = tiff.starts_with("II");
  if (!little && !tiff.starts_with("MM")) return 1;
  auto read = [&](std::size_t at, int size) {
    return little ? littleEndian(tiff, at, size) : bigEndian(tiff, at, size);
  };
  const std::size_t ifd = read(4, 4);
  // The offset comes from the file, so it is compared before the subtraction, which could
  // otherwise wrap around to a huge size.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  const std::size_t count = read(ifd, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > tiff.size()) return 1;
    if (read(entry, 2) != 0x0112) continue;
    const std::uint32_t type = read(entry + 2, 2);
    if (type != 3) return 1;  // SHORT
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // two are read, not four.
    const std::uint32_t value = read(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// An APP1 segment whose EXIF holds only the orientation.
std::string orientationSegment(int orientation) {
  // The size 36 is passed because the text holds zero bytes that would end a C string. The
  // segment's own length field says 0x22 = 34, as it leaves out the two marker bytes.
  std::string segment(
      "\xFF\xE1\x00\x22"
      "Exif\0\0"
      "MM\x00\x2A\x00\x00\x00\x08"
      "\x00\x01"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
      "\x00\x00\x00\x00",
      36);
  // The sum skips marker and length, the EXIF tag, the TIFF header and the entry count, then 9
  // bytes into the entry: index 29, the low byte of the big-endian value.
  segment[4 + 6 + 8 + 2 + 9] = static_cast<char>(orientation);
  return segment;
}

// Segments a decoder needs: JFIF (APP0), the ICC profile (APP2), Adobe's
// colour transform (APP14); every other APPn and comments go.
bool keepSegment(unsigned char marker, std::string_view payload) {
  if (marker == kCom) return false;
  if (marker < kApp0 || marker > kApp15) return true;
  if (marker == kApp0) return payload.starts_with(std::string_view("JFIF\0", 5));
  if (marker == kApp2) return payload.starts_with(std::string_view("ICC_PROFILE\0", 12));
  if (marker == kApp14) return payload.starts_with("Adobe");
  return false;
}

// The end of the entropy-coded data starting at `at`: the first marker that
// is neither a stuffed 0xFF00 nor a restart marker.
std::optional<std::size_t> scanEnd(std::string_view bytes, std::size_t at) {
  while (at + 1 < bytes.size()) {
    if (byteAt(bytes, at) != 0xFF) {
      ++at;
      continue;
    }
    const unsigned char next = byteAt(bytes, at + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      // After 0xFF 0xFF only one byte is skipped, as the second may open a marker: in FF FF D9 the
      // end is found at the second FF.
      at += next == 0xFF ? 1 : 2;
      continue;
    }
    return at;
  }
  return std::nullopt;
}

// Expects SOI to have been checked by the caller. Kept segments gather in a string of their own
// because the orientation is settled only by the walk, yet its segment goes ahead of them and
// behind JFIF.
std::optional<std::string> strippedJpeg(std::string_view bytes) {
  std::string out("\xFF\xD8", 2);
  std::string kept;  // every segment after SOI and the optional JFIF one
  std::string jfif;
  int orientation = 1;
  std::size_t at = 2;
  for (;;) {
    if (at + 2 > bytes.size() || byteAt(bytes, at) != 0xFF) return std::nullopt;
    const unsigned char marker = byteAt(bytes, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == kEoi) {
      kept.append("\xFF\xD9", 2);
      break;
    }
    if (marker == kSoi || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) return std::nullopt;
    if (at + 4 > bytes.size()) return std::nullopt;
    // The length counts its own two bytes but not the marker: 16 means 18 bytes from 0xFF on, with
    // a 14-byte payload.
    const std::size_t length = bigEndian(bytes, at + 2, 2);
    if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
    const std::string_view segment = bytes.substr(at, 2 + length);
    const std::string_view payload = segment.substr(4);
    at += 2 + length;
    // The first orientation other than 1 wins; an APP1 holding XMP reads as 1 and leaves the
    // search open.
    if (marker == kApp1 && orientation == 1) orientation = exifOrientation(payload);
    if (marker == kApp0 && jfif.empty() && kept.empty() && keepSegment(marker, payload)) {
      jfif = segment;
      continue;
    }
    if (!keepSegment(marker, payload)) continue;
    kept += segment;
    // Scan data has no length field, so its end is searched for. The walk then goes on, because a
    // progressive file has further tables and scans before EOI.
    if (marker == kSos) {
      const auto end = scanEnd(bytes, at);
      if (!end) return std::nullopt;
      kept += bytes.substr(at, *end - at);
      at = *end;
    }
  }
  out += jfif;
  if (orientation != 1) out += orientationSegment(orientation);
  out += kept;
  return out;
}

// --- PNG --------------------------------------------------------------------

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);

// Critical chunks and the ancillary ones that change how pixels look or
// move (colour, transparency, APNG frames); text, time and EXIF go.
bool keepChunk(std::string_view type) {
  static constexpr std::array<std::string_view, 11> kAncillary{"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT",
                                                               "bKGD", "pHYs", "acTL", "fcTL", "fdAT"};
  // An upper-case first letter marks a critical chunk, so even an unknown one stays.
  if (type[0] >= 'A' && type[0] <= 'Z') return true;
  for (auto kept : kAncillary) {
    if (type == kept) return true;
  }
  return false;
}

std::optional<std::string> strippedPng(std::string_view bytes) {
  std::string out(kPngSignature);
  std::size_t at = kPngSignature.size();
  bool first = true;
  for (;;) {
    // A chunk takes at least twelve bytes: length, type and CRC, four each. This test also keeps
    // the subtraction below from wrapping.
    if (at + 12 > bytes.size()) return std::nullopt;
    const std::size_t length = bigEndian(bytes, at, 4);
    if (length > bytes.size() - at - 12) return std::nullopt;
    const std::string_view type = bytes.substr(at + 4, 4);
    if (first && type != "IHDR") return std::nullopt;
    first = false;
    // The CRC covers only this chunk's type and data, so it still holds when neighbours are
    // dropped.
    const std::string_view chunk = bytes.substr(at, 12 + length);
    at += chunk.size();
    if (keepChunk(type)) out += chunk;
    if (type == "IEND") return out;
  }
}

// --- WebP -------------------------------------------------------------------

constexpr unsigned char kVp8xExif = 0x08;
constexpr unsigned char kVp8xXmp = 0x04;

bool keepWebpChunk(std::string_view type) {
  static constexpr std::array<std::string_view, 7> kKept{"VP8 ", "VP8L", "VP8X", "ICCP", "ANIM", "ANMF", "ALPH"};
  for (auto kept : kKept) {
    if (type == kept) return true;
  }
  return false;
}

void putLittle32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::optional<std::string> strippedWebp(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  // The RIFF size counts from byte 8 and so includes the letters WEBP: a 30-byte file says 22,
  // leaving a body of 18 bytes.
  const std::size_t riff = littleEndian(bytes, 4, 4);
  if (riff < 4 || riff > bytes.size() - 8) return std::nullopt;
  const std::string_view body = bytes.substr(12, riff - 4);
  std::string out(bytes.substr(0, 12));
  std::size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 8) return std::nullopt;
    const std::string_view type = body.substr(at, 4);
    const std::size_t size = littleEndian(body, at + 4, 4);
    // The size field gives the unpadded length, but chunks fill an even number of bytes: 5 takes
    // up 6.
    const std::size_t padded = size + (size & 1);
    if (padded > body.size() - at - 8) return std::nullopt;
    const std::string_view chunk = body.substr(at, 8 + padded);
    at += chunk.size();
    if (!keepWebpChunk(type)) continue;
    const std::size_t start = out.size();
    out += chunk;
    // The VP8X flags must agree with the chunks left, so the EXIF and XMP bits go: 0x1C becomes
    // 0x10. Byte 8 is the first after type and size.
    if (type == "VP8X" && size >= 1) out[start + 8] = static_cast<char>(byteAt(chunk, 8) & ~(kVp8xExif | kVp8xXmp));
  }
  if (out.size() == 12) return std::nullopt;
  // The size copied with the header still counts the dropped chunks.
  putLittle32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

// --- GIF --------------------------------------------------------------------

constexpr unsigned char kExtension = 0x21;
constexpr unsigned char kImage = 0x2C;
constexpr unsigned char kTrailer = 0x3B;
constexpr unsigned char kApplication = 0xFF;
constexpr unsigned char kComment = 0xFE;

// The end of the data sub-blocks starting at `at` (past the empty one).
std::optional<std::size_t> subBlocksEnd(std::string_view bytes, std::size_t at) {
  for (;;) {
    if (at >= bytes.size()) return std::nullopt;
    const std::size_t size = byteAt(bytes, at);
    ++at;
    if (size == 0) return at;
    if (size > bytes.size() - at) return std::nullopt;
    at += size;
  }
}

// The top bit says whether a table is there; the low three bits n give 2^(n+1) entries of three
// bytes: 0x80 means 6 bytes, 0x87 means 768.
std::size_t colourTableSize(unsigned char packed) { return (packed & 0x80) != 0 ? 3u << ((packed & 0x07) + 1) : 0; }

// Application blocks other than the looping one (NETSCAPE2.0, ANIMEXTS1.0)
// carry XMP and the like.
bool keepExtension(std::string_view bytes, std::size_t at) {
  const unsigned char label = byteAt(bytes, at + 1);
  if (label == kComment) return false;
  if (label != kApplication) return true;
  // The caller has made sure of three bytes from `at`, so the subtraction cannot wrap; an id cut
  // short matches neither name.
  const std::string_view id = bytes.substr(at + 3, std::min<std::size_t>(11, bytes.size() - at - 3));
  return byteAt(bytes, at + 2) == 11 && (id == "NETSCAPE2.0" || id == "ANIMEXTS1.0");
}

std::optional<std::string> strippedGif(std::string_view bytes) {
  if (bytes.size() < 13) return std::nullopt;
  std::size_t at = 13 + colourTableSize(byteAt(bytes, 10));
  if (at > bytes.size()) return std::nullopt;
  std::string out(bytes.substr(0, at));
  for (;;) {
    if (at >= bytes.size()) return std::nullopt;
    const unsigned char introducer = byteAt(bytes, at);
    if (introducer == kTrailer) {
      out += static_cast<char>(kTrailer);
      return out;
    }
    std::optional<std::size_t> end;
    bool keep = true;
    if (introducer == kExtension) {
      if (bytes.size() - at < 3) return std::nullopt;
      keep = keepExtension(bytes, at);
      // Starting at the first size byte walks an application's id like any other sub-block. A
      // block to be dropped is measured too, since the walk has to step past it.
      end = subBlocksEnd(bytes, at + 2);
    } else if (introducer == kImage) {
      if (bytes.size() - at < 11) return std::nullopt;
      const std::size_t data = at + 10 + colourTableSize(byteAt(bytes, at + 9)) + 1;  // past the LZW code size
      if (data > bytes.size()) return std::nullopt;
      end = subBlocksEnd(bytes, data);
    } else {
      return std::nullopt;
    }
    if (!end) return std::nullopt;
    if (keep) out += bytes.substr(at, *end - at);
    at = *end;
  }
}

}  // namespace

std::optional<std::string> strippedOriginal(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return strippedJpeg(bytes);
  if (bytes.starts_with(kPngSignature)) return strippedPng(bytes);
  // The size is tested first because substr throws when its start lies past the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return strippedWebp(bytes);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return strippedGif(bytes);
  return std::nullopt;
}

}  // namespace image
