/*
 * Splits a multipart/form-data body into text values and files in a single forward walk.
 * forEachPart takes the boundary from the Content-Type, steps from delimiter to delimiter and
 * hands the header block and content of a part to a visitor. The visitor in readMultipart sorts
 * parts by whether partHeadersOf found a filename. Text is copied, whereas a file's bytes remain a
 * view into the body, which must therefore outlive the result.
 */
#include <optional>

#include "base/ascii.hpp"
#include "form_values.hpp"
#include "media_type.hpp"

namespace http::form {

namespace {

// RFC 2046 limits boundaries to 70 characters.
constexpr std::size_t kMaxBoundary = 70;

base::Error malformed(std::string_view why) { return base::Error{"multipart: " + std::string(why)}; }

struct PartHeaders {
  std::string name;
  std::optional<std::string> filename;  // present (maybe empty) for a file part
  std::string contentType;
};

// Value of a parameter of a header value: name="x" or name=x.
std::optional<std::string> headerParam(std::string_view value, std::string_view param) {
  std::size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string_view::npos) {
    ++pos;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    auto eq = value.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    // Unwanted parameters are read to their end as well, so a ";" inside quotes is not taken for a
    // separator. In form-data; name="a;b"; filename=x the search for filename resumes at the quote
    // that closes "a;b".
    bool wanted = base::ascii::equalsNoCase(value.substr(pos, eq - pos), param);
    std::string text;
    std::size_t i = eq + 1;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // A backslash is dropped and the character after it taken as it is, so an escaped quote
        // does not end the value.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
      }
    } else {
      for (; i < value.size() && value[i] != ';'; ++i) text += value[i];
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    }
    if (wanted) return text;
    pos = i;
  }
  return std::nullopt;
}

PartHeaders partHeadersOf(std::string_view headers) {
  PartHeaders d;
  while (!headers.empty()) {
    auto eol = headers.find('\n');
    auto line = headers.substr(0, eol);
    // The last header line has no line break behind it; emptying headers then ends the loop.
    headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto field = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    if (base::ascii::equalsNoCase(field, "Content-Type")) {
      auto first = value.find_first_not_of(" \t");
      d.contentType = first == std::string_view::npos ? "" : std::string(value.substr(first));
      while (!d.contentType.empty() && (d.contentType.back() == ' ' || d.contentType.back() == '\t')) {
        d.contentType.pop_back();
      }
      continue;
    }
    if (!base::ascii::equalsNoCase(field, "Content-Disposition")) continue;
    d.name = headerParam(value, "name").value_or("");
    // The optional keeps filename="" apart from no filename at all: the first is still a file
    // part, the second a text part.
    d.filename = headerParam(value, "filename");
  }
  return d;
}

// Position of the next delimiter line "--boundary" at or after `from`: at the
// very start of the body or after a line break. Returns the position of the
// line break (or 0) and sets `after` to the first byte behind the delimiter.
std::optional<std::size_t> findDelimiter(std::string_view body, std::string_view delimiter, std::size_t from,
                                         std::size_t& after) {
  if (from == 0 && body.starts_with(delimiter)) {
    after = delimiter.size();
    return 0;
  }
  std::string withBreak(1, '\n');
  withBreak += delimiter;
  auto pos = body.find(withBreak, from);
  if (pos == std::string_view::npos) return std::nullopt;
  after = pos + withBreak.size();
  // The line break before a delimiter belongs to the delimiter, not to the content. In "x\r\n--b"
  // the "\n" is at 2, after becomes 6, and stepping back over "\r" returns 1, so the content is
  // just "x".
  if (pos > 0 && body[pos - 1] == '\r') --pos;
  return pos;
}

// Calls `visit(headers, content)` for every part of the body, in order.
template <class Visit>
base::Status forEachPart(std::string_view contentType, std::string_view body, Visit visit) {
  auto boundary = mediaTypeParam(contentType, "boundary");
  if (boundary.empty() || boundary.size() > kMaxBoundary) return base::fail(malformed("no valid boundary"));
  std::string delimiter = "--" + std::string(boundary);

  std::size_t cursor = 0;
  if (!findDelimiter(body, delimiter, 0, cursor)) return base::fail(malformed("no opening boundary"));
  while (true) {
    if (body.substr(cursor).starts_with("--")) return {};  // closing delimiter
    while (cursor < body.size() && (body[cursor] == ' ' || body[cursor] == '\t')) ++cursor;
    if (body.substr(cursor).starts_with("\r\n")) {
      cursor += 2;
    } else if (body.substr(cursor).starts_with("\n")) {
      cursor += 1;
    } else {
      return base::fail(malformed("bad boundary line"));
    }
    auto headersEnd = body.find("\r\n\r\n", cursor);
    // If no blank line was found this sum wraps around, but both branches below that go on set
    // contentStart again.
    std::size_t contentStart = headersEnd + 4;
    // A line break right here means the part has no headers, so the blank line found further on
    // would lie in its content.
    if (body.substr(cursor).starts_with("\r\n")) {
      headersEnd = cursor;
      contentStart = cursor + 2;
    } else if (headersEnd == std::string_view::npos) {
      headersEnd = body.find("\n\n", cursor);
      if (headersEnd == std::string_view::npos) return base::fail(malformed("part headers do not end"));
      contentStart = headersEnd + 2;
    }
    std::size_t ignored = 0;
    auto partEnd = findDelimiter(body, delimiter, cursor, ignored);
    // The blank line must come before the next delimiter; otherwise the search has run into a
    // later part and would take its headers for this one's.
    if (partEnd && *partEnd < headersEnd) return base::fail(malformed("part headers do not end"));
    auto headers = body.substr(cursor, headersEnd - cursor);
    std::size_t next = 0;
    // The search starts one byte early, on the "\n" that ends the blank line, because in an empty
    // part that same break introduces the delimiter. With "\r\n\r\n--b" after the headers,
    // contentStart is 4 bytes in but the returned position is 2, which is raised to 4 to give
    // empty content.
    auto contentEnd = findDelimiter(body, delimiter, contentStart - 1, next);
    if (!contentEnd || *contentEnd < contentStart) {
      if (!contentEnd) return base::fail(malformed("unexpected end of body"));
      contentEnd = contentStart;  // an empty part: its delimiter follows the blank line at once
    }
    visit(partHeadersOf(headers), body.substr(contentStart, *contentEnd - contentStart));
    cursor = next;
  }
}

}  // namespace

base::Result<MultipartParts> readMultipart(std::string_view contentType, std::string_view body) {
  MultipartParts parts;
  auto walked = forEachPart(contentType, body, [&](const PartHeaders& part, std::string_view content) {
    if (part.name.empty()) return;
    if (part.filename) {
      parts.files.push_back({part.name, *part.filename, part.contentType, content});
    } else {
      parts.values.emplace_back(part.name, std::string(content));
    }
  });
  if (!walked) return base::fail(walked.error());
  return parts;
}

}  // namespace http::form
