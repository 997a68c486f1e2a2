/*
 * Turns requests and replies into byte strings and back. Writer appends fields to a buffer that
 * starts with the tag; Reader takes them off the front of a view, so an encoder and its decoder
 * must name the same fields in the same order. The decoders check what they read before using it,
 * and refuse a message with bytes left over. A reply carries a kind byte after its tag, which
 * sends decodeReply to decodeCopies or decodeRefusal.
 */
#include "image/protocol.hpp"

#include <cstdint>
#include <optional>

namespace image::protocol {
namespace {

// A change to the fields of a message needs a new tag here, so that a server and a worker built
// apart refuse each other's messages instead of misreading them.
constexpr std::string_view kRequestTag = "VIQ1";
constexpr std::string_view kReplyTag = "VIR2";

constexpr std::uint8_t kCopies = 0;
constexpr std::uint8_t kRefused = 1;

constexpr int kMaxQuality = 100;
// A day: IMAGE_MAX_SECONDS stops at an hour.
constexpr std::uint64_t kMaxTimeMs = 24ULL * 3600 * 1000;

// Builds one message. take() moves the buffer out, so it comes last.
class Writer {
 public:
  explicit Writer(std::string_view tag) : out_(tag) {}

  void u8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void u32(std::uint32_t value) { little(value, 4); }
  void u64(std::uint64_t value) { little(value, 8); }
  // The bit pattern travels unchanged: -1 goes out as FF FF FF FF and Reader::i32 turns it back
  // into -1.
  void i32(int value) { u32(static_cast<std::uint32_t>(value)); }
  void bytes(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    out_ += value;
  }

  std::string take() { return std::move(out_); }

 private:
  // Lowest byte first, whatever the machine's own order: 4711 (0x1267) in four bytes is 67 12 00
  // 00.
  void little(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

  std::string out_;
};

// Every read fails once the message runs out; the caller checks ok() at the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // A message shorter than the tag gives an empty optional, which equals no tag, so it fails like
  // a wrong one.
  bool tag(std::string_view expected) { return take(expected.size()) == expected; }
  std::optional<std::uint8_t> u8() {
    auto b = take(1);
    if (!b) return std::nullopt;
    return static_cast<std::uint8_t>((*b)[0]);
  }
  std::optional<std::uint32_t> u32() {
    auto v = little(4);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  }
  std::optional<std::uint64_t> u64() { return little(8); }
  std::optional<int> i32() {
    auto v = u32();
    if (!v) return std::nullopt;
    return static_cast<int>(static_cast<std::int32_t>(*v));
  }
  // A length-prefixed string of at most `bound` bytes.
  std::optional<std::string_view> bytes(std::size_t bound) {
    auto size = u32();
    // The bound is tested before the bytes are taken, so an oversized length is refused even if
    // the message does hold that much.
    if (!size || *size > bound) return std::nullopt;
    return take(*size);
  }
  bool atEnd() const { return in_.empty(); }

 private:
  // A failed take removes nothing, so a shorter read after it may still succeed. Callers may read
  // several fields in a row, but must test each result, not just the last.
  std::optional<std::string_view> take(std::size_t size) {
    if (size > in_.size()) return std::nullopt;
    auto part = in_.substr(0, size);
    in_.remove_prefix(size);
    return part;
  }
  std::optional<std::uint64_t> little(int size) {
    auto b = take(static_cast<std::size_t>(size));
    if (!b) return std::nullopt;
    std::uint64_t value = 0;
    // Starts at the highest byte and shifts it up. The cast to unsigned char matters: a plain char
    // of 0x80 or more may be negative and would fill the upper bits with ones.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>((*b)[i]);
    return value;
  }

  std::string_view in_;
};

// A missing value counts as out of range, so a caller that has passed this check may dereference
// the optional.
bool inRange(std::optional<int> value, int low, int high) { return value && *value >= low && *value <= high; }

base::Error malformed(std::string_view what) { return base::Error{"malformed " + std::string(what)}; }

}  // namespace

std::string encodeRequest(const Request& request) {
  Writer w(kRequestTag);
  w.u64(request.limits.maxPixels);
  w.u64(static_cast<std::uint64_t>(request.limits.maxTime.count()));
  w.i32(request.quality.webp);
  w.i32(request.quality.jpeg);
  w.u32(static_cast<std::uint32_t>(request.widths.size()));
  for (int width : request.widths) w.i32(width);
  w.bytes(request.picture);
  return w.take();
}

base::Result<Request> decodeRequest(std::string_view message) {
  Reader r(message);
  if (!r.tag(kRequestTag)) return base::fail(malformed("request: no request tag"));
  Request request;
  const auto pixels = r.u64();
  const auto ms = r.u64();
  // The time is bounded while still an unsigned number, before it becomes a signed chrono count.
  if (!pixels || *pixels == 0 || !ms || *ms == 0 || *ms > kMaxTimeMs) {
    return base::fail(malformed("request: limits"));
  }
  request.limits = Limits{.maxPixels = *pixels, .maxTime = std::chrono::milliseconds(*ms)};
  const auto webp = r.i32();
  const auto jpeg = r.i32();
  if (!inRange(webp, 1, kMaxQuality) || !inRange(jpeg, 1, kMaxQuality)) {
    return base::fail(malformed("request: quality"));
  }
  request.quality = Quality{.webp = *webp, .jpeg = *jpeg};
  const auto count = r.u32();
  if (!count || *count == 0 || *count > kMaxWidths) return base::fail(malformed("request: width count"));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto width = r.i32();
    // Widths must rise strictly: 480, 960 passes, while 480, 480 or 960, 480 is refused.
    // plannedWidths relies on this order when it takes the last width as the largest. The range
    // check stands first because it also proves that the width is there to dereference.
    if (!inRange(width, 1, kMaxSide) || (!request.widths.empty() && *width <= request.widths.back())) {
      return base::fail(malformed("request: widths"));
    }
    request.widths.push_back(*width);
  }
  const auto picture = r.bytes(kMaxPicture);
  if (!picture) return base::fail(malformed("request: picture"));
  // No copy is made: the request points into the message, whose buffer must outlive it.
  request.picture = *picture;
  if (!r.atEnd()) return base::fail(malformed("request: bytes after the end"));
  return request;
}

std::string encodeReply(const Answer& answer) {
  Writer w(kReplyTag);
  if (!answer) {
    const int code = answer.error().codeIn(kErrorDomain);
    w.u8(kRefused);
    // Zero stands for an error of another domain; the decoder accepts no code 0, so a real one is
    // put in its place.
    w.i32(code != 0 ? code : static_cast<int>(Refusal::undecodable));
    // Cut to the bound that decodeRefusal applies; a longer text would make the whole reply
    // malformed.
    w.bytes(std::string_view(answer.error().message).substr(0, kMaxMessage));
    return w.take();
  }
  w.u8(kCopies);
  w.i32(answer->width);
  w.i32(answer->height);
  w.u8(answer->keptAsIs ? 1 : 0);
  w.bytes(answer->original);
  w.u32(static_cast<std::uint32_t>(answer->files.size()));
  for (const auto& file : answer->files) {
    w.u8(file.format == Format::webp ? 0 : 1);
    w.i32(file.width);
    w.i32(file.height);
    w.bytes(file.bytes);
  }
  return w.take();
}

namespace {

base::Result<Answer> decodeRefusal(Reader& r) {
  const auto code = r.i32();
  // The range ends at failed, so busy is malformed here: the gate in the server gives that answer,
  // not a worker.
  if (!inRange(code, static_cast<int>(Refusal::unsupported), static_cast<int>(Refusal::failed))) {
    return base::fail(malformed("reply: refusal code"));
  }
  const auto text = r.bytes(kMaxMessage);
  if (!text || text->empty()) return base::fail(malformed("reply: refusal message"));
  if (!r.atEnd()) return base::fail(malformed("reply: bytes after the end"));
  // Two levels of result: the outer one succeeds, since the reply was well formed, and holds an
  // Answer that is itself an error. Returning the error through base::fail would report a broken
  // message instead.
  return Answer(std::unexpect, base::Error{.message = std::string(*text), .code = *code, .domain = &kErrorDomain});
}

base::Result<Answer> decodeCopies(Reader& r) {
  Variants variants;
  const auto width = r.i32();
  const auto height = r.i32();
  const auto kept = r.u8();
  if (!inRange(width, 1, kMaxSide) || !inRange(height, 1, kMaxSide) || !kept || *kept > 1) {
    return base::fail(malformed("reply: picture size"));
  }
  variants.width = *width;
  variants.height = *height;
  variants.keptAsIs = *kept == 1;
  const auto original = r.bytes(kMaxPicture);
  if (!original || original->empty()) return base::fail(malformed("reply: original"));
  // Copied into a string of its own, as are the files below, so the variants do not depend on the
  // message's lifetime.
  variants.original = *original;
  const auto count = r.u32();
  // At most 32, two formats for each of 16 widths. Zero is allowed, because an animation comes
  // back without copies.
  if (!count || *count > kMaxFiles) return base::fail(malformed("reply: copy count"));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto format = r.u8();
    const auto w = r.i32();
    const auto h = r.i32();
    const auto bytes = r.bytes(kMaxPicture);
    // The four reads above are tested together; nothing is dereferenced until they have passed.
    if (!format || *format > 1 || !inRange(w, 1, kMaxSide) || !inRange(h, 1, kMaxSide) || !bytes) {
      return base::fail(malformed("reply: copy " + std::to_string(i)));
    }
    variants.files.push_back({*format == 0 ? Format::webp : Format::jpeg, *w, *h, std::string(*bytes)});
  }
  if (!r.atEnd()) return base::fail(malformed("reply: bytes after the end"));
  return Answer(std::move(variants));
}

}  // namespace

base::Result<Answer> decodeReply(std::string_view message) {
  Reader r(message);
  if (!r.tag(kReplyTag)) return base::fail(malformed("reply: no reply tag"));
  const auto kind = r.u8();
  // A message that ends after its tag leaves kind empty; that equals neither constant and falls
  // through to the error below.
  if (kind == kCopies) return decodeCopies(r);
  if (kind == kRefused) return decodeRefusal(r);
  return base::fail(malformed("reply: kind"));
}

}  // namespace image::protocol
