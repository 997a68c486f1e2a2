#pragma once
// Content codings: which one a client accepts (its Accept-Encoding), which
// answers are worth compressing, and the compression itself (gzip through
// zlib, br through libbrotli).
//
// Everything here is pure and safe from any number of threads.

#include <optional>
#include <string>
#include <string_view>

namespace http::detail {

enum class ContentCoding { identity, gzip, br };

// Bodies shorter than this are sent as they are: the coding's own framing
// and the extra header would eat most of what compression saves.
inline constexpr std::size_t kMinCompressedSize = 1024;

// The "Content-Encoding" token of a coding ("" for identity).
std::string_view CodingToken(ContentCoding coding);

// The coding to answer with, from the request's Accept-Encoding value, when
// the answer could be sent as gzip, br or identity. q-values are honoured
// (the highest wins; on a tie br before gzip before identity), "*" stands for
// every coding not named, and identity stays acceptable unless it is refused
// with q=0 (by name or through "*;q=0"). An absent or empty header asks for
// identity. nullopt when the client refuses all three.
std::optional<ContentCoding> ChooseCoding(std::string_view acceptEncoding);

// Whether answers of this Content-Type shrink under compression: HTML, CSS,
// JavaScript, SVG, XML and JSON (and the "+xml" / "+json" kinds such as
// feeds). Images, fonts and archives are compressed already.
bool IsCompressibleType(std::string_view contentType);

// Whether an answer of this type and length is sent compressed to a client
// that accepts a coding (and so carries "Vary: Accept-Encoding").
bool MayBeCompressed(std::string_view contentType, std::size_t bodySize);

// `body` in the given coding (gzip or br); nullopt when the library fails.
std::optional<std::string> Compress(ContentCoding coding, std::string_view body);

}  // namespace http::detail
