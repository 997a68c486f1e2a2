/*
 * Maps a file name or its leading bytes to a content type through constant tables and a few
 * hand-written checks. The two lookups share no state: the extension lookup returns an empty view
 * when it has no answer, while sniffing ends in some type for any input. Sniffing goes from
 * specific to general: markup, exact signatures, a few media checks, then a scan for binary bytes.
 * Non-empty results view string literals, so they outlive the argument.
 */
#include "content_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "route_pattern.hpp"

namespace http::detail {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kByExtension = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "text/xml; charset=utf-8"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
}};

// Only the first 512 bytes take part in sniffing.
constexpr std::size_t kSniffLength = 512;

// Tags whose appearance at the start marks an HTML document.
constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
    "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--",
};

struct Signature {
  std::string_view bytes;
  std::string_view type;
};

// Exact signatures at offset 0; '\x00' bytes are part of the pattern.
const std::array<Signature, 14> kSignatures = {{
    {std::string_view("%PDF-"), "application/pdf"},
    {std::string_view("%!PS-Adobe-"), "application/postscript"},
    {std::string_view("\xFE\xFF", 2), "text/plain; charset=utf-16be"},
    {std::string_view("\xFF\xFE", 2), "text/plain; charset=utf-16le"},
    {std::string_view("\xEF\xBB\xBF", 3), "text/plain; charset=utf-8"},
    {std::string_view("GIF87a"), "image/gif"},
    {std::string_view("GIF89a"), "image/gif"},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
    {std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
    {std::string_view("BM"), "image/bmp"},
    {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    {std::string_view("\x1F\x8B\x08", 3), "application/x-gzip"},
    {std::string_view("PK\x03\x04", 4), "application/zip"},
    {std::string_view("\x00\x61\x73\x6D", 4), "application/wasm"},
}};

bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Bytes that never occur in text.
bool isBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) fall in the gaps, so text using
  // them stays text. The unsigned parameter keeps bytes from 0x80 up, as in UTF-8, out of the
  // first range.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// A short tag that begins a longer one does not end the search: for "<body>" the entry "<b" fails
// on the "o", and the loop goes on to "<body", which has its ">".
bool startsWithHtmlTag(std::string_view text) {
  for (std::string_view tag : kHtmlTags) {
    // A text that ends right after the tag is passed over, which keeps the index below in range.
    if (!base::ascii::startsWithNoCase(text, tag) || text.size() == tag.size()) continue;
    const char after = text[tag.size()];
    // "<!--" needs no terminator; the tags need a space or ">" after them.
    if (tag == "<!--" || after == ' ' || after == '>') return true;
  }
  return false;
}

}  // namespace

std::string_view contentTypeByExtension(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  // Dots in directory names must not count: "v1.2/readme" is cut to "readme", has no dot and
  // yields an empty view.
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = fileName.substr(dot + 1);
  for (const auto& [known, type] : kByExtension) {
    if (base::ascii::equalsNoCase(extension, known)) return type;
  }
  return {};
}

std::string_view sniffContentType(std::string_view data) {
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);
  // Leading whitespace is skipped for markup only; the signatures are compared with data, whose
  // offset 0 must stay the first byte.
  std::string_view markup = data;
  while (!markup.empty() && isWhitespace(markup.front())) markup.remove_prefix(1);
  if (startsWithHtmlTag(markup)) return "text/html; charset=utf-8";
  if (markup.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const Signature& signature : kSignatures) {
    if (data.starts_with(signature.bytes)) return signature.type;
  }
  if (data.size() >= 14 && data.starts_with("RIFF") && data.substr(8, 6) == "WEBPVP") return "image/webp";
  if (data.starts_with("OggS") && data.size() >= 5 && data[4] == '\0') return "application/ogg";
  if (data.starts_with("ID3")) return "audio/mpeg";
  // Empty data falls through this loop and counts as plain text.
  for (char c : data) {
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace http::detail
