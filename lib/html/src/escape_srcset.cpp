// srcset lists: candidates "address descriptor", separated by commas.
#include <string>

#include "base/ascii.hpp"
#include "escaper.hpp"
#include "html/image_candidate.hpp"

namespace html::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Digits with at most one '.', not all of them zeros.
bool isPositiveNumber(std::string_view s, bool fraction) {
  bool dot = false;
  bool nonZero = false;
  bool digit = false;
  for (char c : s) {
    if (c == '.' && fraction && !dot) {
      dot = true;
      continue;
    }
    if (!base::ascii::isDigit(c)) return false;
    digit = true;
    nonZero = nonZero || c != '0';
  }
  return digit && nonZero;
}

// One candidate, or "#unsafe" in its place: an address that names a scheme
// other than http, https or mailto, or a descriptor that is none.
void writeCandidate(std::string_view url, std::string_view descriptor, Sink& sink) {
  if (url.empty() || !isSafeUrl(url) || !isSrcsetDescriptor(descriptor)) {
    sink.put(kUnsafeUrl);
    return;
  }
  escapeUrl(url, UrlPlace::srcsetPath, sink);
  if (descriptor.empty()) return;
  sink.put(' ');
  sink.put(descriptor);
}

const RecordType* candidateType() { return recordTypeOf<ImageCandidate>(); }

// A list whose every element is an ImageCandidate.
bool isCandidateList(const Value& value) {
  if (value.kind() != Value::Kind::list) return false;
  for (std::size_t i = 0, n = value.size(); i < n; ++i) {
    const Value element = value.at(i, true);
    if (element.kind() != Value::Kind::record || &element.recordType() != candidateType()) return false;
  }
  return true;
}

}  // namespace

bool isSrcsetDescriptor(std::string_view descriptor) {
  if (descriptor.empty()) return true;
  const std::string_view number = descriptor.substr(0, descriptor.size() - 1);
  switch (descriptor.back()) {
    case 'w': return isPositiveNumber(number, false);
    case 'x': return isPositiveNumber(number, true);
    default: return false;
  }
}

void writeSrcset(const Value& value, Sink& sink, std::string& scratch) {
  if (isCandidateList(value)) {
    for (std::size_t i = 0, n = value.size(); i < n; ++i) {
      if (i > 0) sink.put(", ");
      const auto& candidate = *static_cast<const ImageCandidate*>(value.at(i, true).recordObject());
      writeCandidate(candidate.url, candidate.descriptor, sink);
    }
    return;
  }
  // Text is read as a list: the address ends at the first space, a comma
  // ends the candidate (a comma inside an address comes percent-encoded).
  std::string_view text;
  if (value.isText()) {
    text = value.asText();
  } else if (!value.isNothing()) {
    scratch.clear();
    value.print(scratch);
    text = scratch;
  }
  bool first = true;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view candidate = trimSpace(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (candidate.empty()) continue;
    if (!first) sink.put(", ");
    first = false;
    std::size_t urlEnd = 0;
    while (urlEnd < candidate.size() && !isSpace(candidate[urlEnd])) ++urlEnd;
    writeCandidate(candidate.substr(0, urlEnd), trimSpace(candidate.substr(urlEnd)), sink);
  }
}

}  // namespace html::detail
