/*
 * Reads an Accept-Encoding value into one weight per coding, picks the heaviest, and compresses a
 * whole body in memory with zlib or brotli. chooseCoding() rests on readPreferences() and
 * parseQuality(), which keep weights as integers from 0 to 1000, so comparing them is exact. A
 * separate test on media type and length tells whether compressing is worthwhile. No state
 * outlives a call.
 */
#include "content_coding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/ascii.hpp"
#include "route_pattern.hpp"

namespace http::detail {
namespace {

// gzip at zlib's default level; br at a quality that compresses a large page
// in milliseconds and still beats gzip by a fair margin.
constexpr int kGzipLevel = 6;
constexpr int kBrotliQuality = 5;
constexpr int kGzipWindowBits = 15 + 16;  // +16: a gzip wrapper instead of zlib's
constexpr int kGzipMemLevel = 8;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A qvalue: "0" to "1" with at most three decimals, in thousandths; a
// malformed one refuses its coding rather than guessing.
int parseQuality(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return 0;
  int thousandths = (text[0] - '0') * 1000;
  if (text.size() == 1) return thousandths;
  // Five characters are the longest valid form, as in "0.125"; a bare "1." also passes and means
  // 1000.
  if (text[1] != '.' || text.size() > 5) return 0;
  int scale = 100;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9') return 0;
    // "0.85" adds 8 * 100 and then 5 * 10, giving 850.
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  // "1.5" adds up to 1500 and is refused as malformed, while "1.000" passes.
  return thousandths > 1000 ? 0 : thousandths;
}

// What the header says of each coding: -1 when it names it not at all.
struct Preferences {
  int identity = -1;
  int gzip = -1;
  int br = -1;
  int any = -1;  // "*"
};

// Splits at commas, then each element at semicolons. Unknown codings are skipped, and when a
// coding is named twice the later weight replaces the earlier one.
Preferences readPreferences(std::string_view header) {
  Preferences prefs;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const std::size_t semicolon = element.find(';');
    const std::string_view name = trim(element.substr(0, semicolon));
    // A coding without a q parameter has full weight.
    int quality = 1000;
    if (semicolon != std::string_view::npos) {
      std::string_view params = element.substr(semicolon + 1);
      // Only "q" is defined; other parameters are ignored.
      while (!params.empty()) {
        const std::size_t next = params.find(';');
        const std::string_view param = trim(params.substr(0, next));
        params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
        // The trim accepts spaces around the equals sign, as in "q = 0.5". A longer name such as
        // "qs=1" does not match, because "=" must come right after the q.
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && trim(param.substr(1)).starts_with('=')) {
          quality = parseQuality(trim(trim(param.substr(1)).substr(1)));
        }
      }
    }
    if (base::ascii::equalsNoCase(name, "identity")) {
      prefs.identity = quality;
    } else if (base::ascii::equalsNoCase(name, "gzip") || base::ascii::equalsNoCase(name, "x-gzip")) {
      prefs.gzip = quality;
    } else if (base::ascii::equalsNoCase(name, "br")) {
      prefs.br = quality;
    } else if (name == "*") {
      prefs.any = quality;
    }
  }
  return prefs;
}

std::optional<std::string> gzip(std::string_view body) {
  z_stream stream{};
  if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound() gives the worst-case size for these settings, so one deflate() call with
  // Z_FINISH can complete without a loop that grows the buffer.
  std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  // zlib declares its input pointer non-const by default but does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Read before deflateEnd(), which runs on success and failure alike so that the stream's memory
  // is freed either way.
  const std::size_t written = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> brotli(std::string_view body) {
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  // Brotli reports 0 when the bound does not fit in size_t.
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the compressed length.
  const bool done = BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                          reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
  if (!done) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

std::string_view codingToken(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::gzip: return "gzip";
    case ContentCoding::br: return "br";
    case ContentCoding::identity: break;
  }
  return "";
}

std::optional<ContentCoding> chooseCoding(std::string_view acceptEncoding) {
  const Preferences prefs = readPreferences(acceptEncoding);
  // A coding's own weight beats "*", even when it is 0; with neither present the coding counts as
  // not accepted.
  const auto weightOf = [&prefs](int named) { return named >= 0 ? named : std::max(prefs.any, 0); };
  const int br = weightOf(prefs.br);
  const int gzip = weightOf(prefs.gzip);
  // identity stays acceptable unless refused, by name or through "*"; not
  // named at all, it ranks below every coding the client accepts.
  constexpr int kUnnamedIdentity = 1;
  // An empty header leaves br and gzip at 0 and identity at 1, so identity wins. "gzip;q=0.001"
  // gives gzip 1 as well, and the tie goes to gzip.
  const int identity = prefs.identity >= 0 ? prefs.identity : prefs.any >= 0 ? prefs.any : kUnnamedIdentity;
  const int best = std::max({br, gzip, identity});
  // "*;q=0" alone brings all three to 0, and so nothing acceptable is left.
  if (best <= 0) return std::nullopt;
  // The order of these tests settles ties: "gzip, br" weighs both at 1000 and yields br.
  if (br == best) return ContentCoding::br;
  if (gzip == best) return ContentCoding::gzip;
  return ContentCoding::identity;
}

bool isCompressibleType(std::string_view contentType) {
  // Drops parameters, so "text/html; charset=utf-8" is compared as "text/html".
  const std::string_view media = trim(contentType.substr(0, contentType.find(';')));
  static constexpr std::array<std::string_view, 8> kTypes = {
      "text/html",     "text/css", "text/javascript", "application/javascript",
      "image/svg+xml", "text/xml", "application/xml", "application/json",
  };
  for (std::string_view type : kTypes) {
    if (base::ascii::equalsNoCase(media, type)) return true;
  }
  // Searches from the end so that only the last suffix counts: "application/atom+xml" yields
  // "+xml".
  const std::size_t plus = media.rfind('+');
  if (plus == std::string_view::npos) return false;
  const std::string_view suffix = media.substr(plus);
  return base::ascii::equalsNoCase(suffix, "+xml") || base::ascii::equalsNoCase(suffix, "+json");
}

bool mayBeCompressed(std::string_view contentType, std::size_t bodySize) {
  return bodySize >= kMinCompressedSize && isCompressibleType(contentType);
}

std::optional<std::string> compress(ContentCoding coding, std::string_view body) {
  switch (coding) {
    case ContentCoding::gzip: return gzip(body);
    case ContentCoding::br: return brotli(body);
    case ContentCoding::identity: break;
  }
  // Identity returns a plain copy, so the caller gets an owned string whichever coding was chosen.
  return std::string(body);
}

}  // namespace http::detail
