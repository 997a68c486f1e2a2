/*
 * Builds small JPEG, PNG, WebP and GIF byte strings from blocks and compares what
 * strippedOriginal() returns for them with the exact bytes expected. The helpers frame a payload
 * as its format demands, the constants are ready blocks, and one table joins them into inputs and
 * results. An expected nullopt stands for input whose blocks cannot be followed to a proper end.
 */
#include "image/stripped_original.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Block structures written byte by byte: what is kept, what goes, and what
// cannot be walked. Pictures made by libvips are checked in variants_test.
namespace {

using namespace std::string_literals;

// The big-endian length counts its own two bytes but not the marker: the 13-byte payload of
// kTables gives 15, stored as 00 0F.
std::string segment(char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return "\xFF"s + marker + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
}

const std::string kSoi = "\xFF\xD8"s;
const std::string kEoi = "\xFF\xD9"s;
const std::string kJfif = segment('\xE0', "JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s);
const std::string kTables = segment('\xDB', "\0quantisation"s);
// A scan header and entropy-coded data with a stuffed 0xFF and a restart marker.
const std::string kScan = segment('\xDA', "\x01\x01\0\0\x3F\0"s) +
                          "ab\xFF\0cd\xFF\xD0"
                          "ef"s;
// Its directory counts 0 entries, so there is no orientation to save and the whole segment goes.
const std::string kGps = segment('\xE1', "Exif\0\0MM\0\x2A\0\0\0\x08\0\0GPS 55 45 21"s);
const std::string kXmp = segment('\xE1', "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
const std::string kIptc = segment('\xED', "Photoshop 3.0\0IPTC"s);
const std::string kComment = segment('\xFE', "camera owner"s);
// EXIF holding Orientation = 6 (little-endian TIFF).
const std::string kTurned =
    segment('\xE1', "Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0"s);
// Big-endian, with Orientation as the sole entry; the length 0x22 is 34, 2 for itself and 32 of
// payload. The literal is split after \x22 because the E of Exif would be read as another hex
// digit.
const std::string kTurnedKept =
    "\xFF\xE1\0\x22"
    "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0"s;

const std::string kPng = "\x89PNG\r\n\x1A\n"s;
// The length covers the data alone, not type or checksum. "CRC!" is no real CRC, so the cases that
// keep chunks pass only while the walk does not verify it.
std::string chunk(const std::string& type, const std::string& data) {
  const std::size_t n = data.size();
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         type + data + "CRC!";
}

// The little-endian size counts WEBP and the chunks. Expected output is built here too, so the
// size must be rewritten: dropping EXIF and XMP takes it from 60 to 36.
std::string riff(const std::string& chunks) {
  const std::size_t n = chunks.size() + 4;
  return "RIFF"s + std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), '\0'} +
         "WEBP" + chunks;
}
// Odd data gets a padding byte that the length leaves out: "frame" is declared as 5 bytes and
// takes up 6.
std::string webpChunk(const std::string& type, const std::string& data) {
  const std::size_t n = data.size();
  return type + std::string{static_cast<char>(n), static_cast<char>(n >> 8), '\0', '\0'} + data +
         (n % 2 == 1 ? "\0"s : ""s);
}

const std::string kGifHead = "GIF89a\x02\0\x02\0\0\0\0"s;  // no global colour table
// Shares the 21 FF introducer with kGifXmp, so the application name has to decide which one stays.
const std::string kLoop = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0"s;
const std::string kGifXmp = "\x21\xFF\x0BXMP DataXMP\x04<x:>\0"s;
const std::string kGifComment = "\x21\xFE\x05owner\0"s;
const std::string kFrame = "\x2C\0\0\0\0\x02\0\x02\0\0\x02\x02\x44\x01\0"s;

const std::string kTail = "PK\x03\x04<?php ?>"s;

TEST(StrippedOriginalTest, KeepsWhatDecodingNeedsAndNothingElse) {
  // In the WebP case the flag byte 0x0C is 0x08 for EXIF plus 0x04 for XMP, and both bits must be
  // cleared along with the chunks.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"jpeg: exif, xmp, iptc and comments go", kSoi + kJfif + kGps + kXmp + kIptc + kComment + kTables + kScan + kEoi,
       kSoi + kJfif + kTables + kScan + kEoi},
      {"jpeg: a tail goes", kSoi + kTables + kScan + kEoi + kTail, kSoi + kTables + kScan + kEoi},
      {"jpeg: the orientation stays, alone", kSoi + kTurned + kTables + kScan + kEoi,
       kSoi + kTurnedKept + kTables + kScan + kEoi},
      {"jpeg: after JFIF", kSoi + kJfif + kTurned + kTables + kScan + kEoi,
       kSoi + kJfif + kTurnedKept + kTables + kScan + kEoi},
      {"jpeg: cut short", kSoi + kTables + kScan, std::nullopt},
      {"jpeg: a length past the end", kSoi + kTables.substr(0, 8), std::nullopt},
      {"png: text, time and exif go",
       kPng + chunk("IHDR", "head") + chunk("tEXt", "Author\0me"s) + chunk("eXIf", "GPS") +
           chunk("iTXt", "XML:com.adobe.xmp") + chunk("tIME", "when") + chunk("sRGB", "\0"s) + chunk("IDAT", "pixels") +
           chunk("IEND", "") + kTail,
       kPng + chunk("IHDR", "head") + chunk("sRGB", "\0"s) + chunk("IDAT", "pixels") + chunk("IEND", "")},
      {"png: no end", kPng + chunk("IHDR", "head") + chunk("IDAT", "pixels"), std::nullopt},
      {"png: not led by its header", kPng + chunk("IDAT", "pixels") + chunk("IEND", ""), std::nullopt},
      {"webp: exif and xmp go, their flags too",
       riff(webpChunk("VP8X", "\x0C\0\0\0\x01\0\0\x01\0\0"s) + webpChunk("VP8 ", "frame") + webpChunk("EXIF", "GPS") +
            webpChunk("XMP ", "<x/>")) +
           kTail,
       riff(webpChunk("VP8X", "\0\0\0\0\x01\0\0\x01\0\0"s) + webpChunk("VP8 ", "frame"))},
      {"webp: a size past the end", riff(webpChunk("VP8 ", "frame")).substr(0, 20), std::nullopt},
      {"gif: comments and xmp go, the loop stays", kGifHead + kLoop + kGifComment + kGifXmp + kFrame + ";" + kTail,
       kGifHead + kLoop + kFrame + ";"},
      {"gif: no trailer", kGifHead + kFrame, std::nullopt},
      {"not a picture", "<svg/>", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image::strippedOriginal(c.bytes), c.expected) << c.name;
  }
}

}  // namespace
