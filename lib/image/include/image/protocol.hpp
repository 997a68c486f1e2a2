#pragma once
// The messages between the server and the picture worker (worker.hpp): one
// request on the worker's standard input, one reply on its standard output.
//
// Each message opens with a four-byte tag naming it and its version, then
// fixed fields: integers little-endian, byte strings as a u32 length and the
// bytes. Decoding checks every length against what is left and against the
// bounds below, so a message cut short, padded or forged is an error, never a
// read past the end or a huge allocation.
//
// Pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "image/plan.hpp"
#include "image/variant.hpp"

namespace image::protocol {

// Bounds of one message's fields. A picture or one copy of it: far above any
// upload the server accepts.
inline constexpr std::size_t kMaxPicture = std::size_t{256} << 20;
inline constexpr std::size_t kMaxWidths = 16;
inline constexpr std::size_t kMaxFiles = 2 * kMaxWidths;
inline constexpr std::size_t kMaxMessage = 4096;  // a refusal's text
inline constexpr int kMaxSide = 1 << 20;          // a width or height in pixels
// A whole reply; the reader stops taking bytes past it.
inline constexpr std::size_t kMaxReply = std::size_t{512} << 20;

struct Request {
  // Decoded: a view into the message, valid while the message is.
  std::string_view picture;
  std::vector<int> widths;
  Limits limits;
  Quality quality;
};

// The worker's answer: the copies, or the refusal it made (plan.hpp).
using Answer = base::Result<Variants>;

// Fields beyond the bounds are the caller's fault; they are encoded as they
// are and refused by the decoder.
std::string encodeRequest(const Request& request);
base::Result<Request> decodeRequest(std::string_view message);

// Only refusals of kErrorDomain travel; any other error is sent as
// Refusal::undecodable with its message.
std::string encodeReply(const Answer& answer);
// The error says what is wrong with the message (for the log, in English);
// a refusal inside a well-formed reply is the Answer's error.
base::Result<Answer> decodeReply(std::string_view message);

}  // namespace image::protocol
