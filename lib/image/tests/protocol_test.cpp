/*
 * Exercises the binary messages that carry a picture request one way and its reply the other.
 * Round trips encode and decode request() and copies() and compare the fields; then damaged
 * messages, cut, padded or with values out of bounds, must come back as errors. A reply has two
 * layers of result: the outer one tells whether the message could be read, the inner one holds
 * either the copies or the refusal that was sent.
 */
#include "image/protocol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using image::protocol::decodeReply;
using image::protocol::decodeRequest;
using image::protocol::encodeReply;
using image::protocol::encodeRequest;

// The factor 7 is odd, so i * 7 + 3 runs through all 256 byte values before it repeats; NUL and
// 0xFF are thus among them, and a slip by a few bytes shows up in the comparison.
std::string binary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

image::protocol::Request request() {
  return {.picture = "\xFF\xD8 picture \0 with a NUL",
          .widths = {480, 960, 1600},
          .limits = {.maxPixels = 12'000'000, .maxTime = std::chrono::milliseconds(2500)},
          .quality = {.webp = 70, .jpeg = 90}};
}

image::Variants copies() {
  return {.width = 4000,
          .height = 3000,
          .keptAsIs = false,
          .original = binary(5000),
          .files = {{image::Format::webp, 480, 360, binary(1000)}, {image::Format::jpeg, 480, 360, binary(70'000)}}};
}

// Lowest byte first, so the hand-made messages do not lean on the encoder: 4000 is 0xFA0 and
// becomes A0 0F 00 00.
std::string u32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(ProtocolTest, RequestSurvivesTheTrip) {
  const std::string message = encodeRequest(request());
  auto decoded = decodeRequest(message);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->picture, request().picture);
  EXPECT_EQ(decoded->widths, request().widths);
  EXPECT_EQ(decoded->limits.maxPixels, 12'000'000U);
  EXPECT_EQ(decoded->limits.maxTime, std::chrono::milliseconds(2500));
  EXPECT_EQ(decoded->quality.webp, 70);
  EXPECT_EQ(decoded->quality.jpeg, 90);
}

TEST(ProtocolTest, RepliesSurviveTheTrip) {
  auto made = decodeReply(encodeReply(copies()));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ASSERT_TRUE(made->has_value());
  const image::Variants& v = **made;
  EXPECT_EQ(v.width, 4000);
  EXPECT_EQ(v.height, 3000);
  EXPECT_FALSE(v.keptAsIs);
  ASSERT_EQ(v.files.size(), 2U);
  EXPECT_EQ(v.files[1].format, image::Format::jpeg);
  EXPECT_EQ(v.files[1].height, 360);
  EXPECT_EQ(v.files[1].bytes, binary(70'000));
  EXPECT_EQ(v.original, binary(5000));

  // A picture kept as is has an original and no copies, so an empty file list has to be legal
  // here.
  auto kept =
      decodeReply(encodeReply(image::Variants{.width = 10, .height = 20, .keptAsIs = true, .original = "GIF89a"}));
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_TRUE((*kept)->keptAsIs);
  EXPECT_TRUE((*kept)->files.empty());

  // A refusal comes back as the same error, in the image domain, for the
  // cover handler to read its code.
  const base::Error tooLarge = image::refusal(image::Refusal::tooLarge, {});
  auto refused = decodeReply(encodeReply(std::unexpected(tooLarge)));
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error(), tooLarge);
}

// Every prefix of a well-formed message is refused, as is one byte more.
TEST(ProtocolTest, TruncatedOrPaddedMessagesAreErrors) {
  const std::string messages[] = {encodeRequest(request()), encodeReply(copies()),
                                  encodeReply(std::unexpected(image::refusal(image::Refusal::tooSlow, {})))};
  for (std::size_t m = 0; m < std::size(messages); ++m) {
    const std::string& whole = messages[m];
    // Each length below 200 is tried, which covers the front of the message byte by byte; from 200
    // on the step is 997, since the reply with copies holds over 76,000 bytes. The full length is
    // left out, being valid.
    for (std::size_t size = 0; size < whole.size(); size += (size < 200 ? 1 : 997)) {
      const std::string_view cut(whole.data(), size);
      EXPECT_FALSE(m == 0 ? decodeRequest(cut).has_value() : decodeReply(cut).has_value()) << m << " at " << size;
    }
    // One spare byte must fail, so a decoder has to check that it has consumed the whole message.
    const std::string padded = whole + "x";
    EXPECT_FALSE(m == 0 ? decodeRequest(padded).has_value() : decodeReply(padded).has_value()) << m;
  }
}

TEST(ProtocolTest, FieldsOutOfBoundsAreErrors) {
  // Starts from a valid request and applies one change; the encoder must pass bad values through
  // for the decoder to meet them.
  auto withRequest = [](auto change) {
    auto r = request();
    change(r);
    return encodeRequest(r);
  };
  // NUL bytes are added as std::string(1, '\0'), because a plain "\0" literal would convert to an
  // empty string. The head is 14 bytes, 4 + 1 + 4 + 4 + 1, and copyHead adds a length of 4 and as
  // many bytes, 22 in all.
  const std::string sizeHead = "VIR2" + std::string(1, '\0') + u32(4000) + u32(3000) + std::string(1, '\0');
  const std::string copyHead = sizeHead + u32(4) + "orig";
  const struct {
    const char* name;
    std::string message;
    bool isRequest;
  } cases[] = {
      {"request tag", "VIR2" + encodeRequest(request()).substr(4), true},
      {"no widths", withRequest([](auto& r) { r.widths.clear(); }), true},
      {"too many widths", withRequest([](auto& r) { r.widths = std::vector<int>(17, 0); }), true},
      {"widths not ascending", withRequest([](auto& r) {
         r.widths = {960, 480};
       }),
       true},
      {"zero width", withRequest([](auto& r) {
         r.widths = {0, 480};
       }),
       true},
      {"quality", withRequest([](auto& r) { r.quality.jpeg = 101; }), true},
      {"no time", withRequest([](auto& r) { r.limits.maxTime = {}; }), true},
      {"no pixels", withRequest([](auto& r) { r.limits.maxPixels = 0; }), true},
      {"picture longer than the bound", encodeRequest(request()).substr(0, 44) + u32(0xFFFFFFFF), true},
      {"reply tag", "VIQ1" + encodeReply(copies()).substr(4), false},
      {"reply kind", "VIR1\x02", false},
      {"no original", sizeHead + u32(0) + u32(0), false},
      {"original longer than the bound", sizeHead + u32(0xFFFFFFFF), false},
      {"too many copies", copyHead + u32(33), false},
      {"copy format", copyHead + u32(1) + "\x02" + u32(480) + u32(360) + u32(0), false},
      {"copy width", copyHead + u32(1) + std::string(1, '\0') + u32(0) + u32(360) + u32(0), false},
      {"copy longer than the bound", copyHead + u32(1) + std::string(1, '\0') + u32(480) + u32(360) + u32(0xFFFFFFFF),
       false},
      {"refusal code", "VIR1\x01" + u32(99) + u32(2) + "no", false},
      {"refusal without text", "VIR1\x01" + u32(1) + u32(0), false},
      {"refusal text over the bound", "VIR1\x01" + u32(1) + u32(5000) + std::string(5000, 'x'), false},
  };
  for (const auto& c : cases) {
    if (c.isRequest) {
      EXPECT_FALSE(decodeRequest(c.message).has_value()) << c.name;
    } else {
      EXPECT_FALSE(decodeReply(c.message).has_value()) << c.name;
    }
  }
}

}  // namespace
