#pragma once
// Markdown (CommonMark with tables, strikethrough and autolinks) to HTML.
//
// The text's author is trusted: raw HTML blocks and inline tags pass through
// unchanged, and link targets are not filtered. Typography is left as typed:
// no "smart" quotes or dashes, so «ёлочки», — and non-breaking spaces come out
// exactly as written (an entity such as &nbsp; becomes its character).
//
// Fenced code becomes <pre><code class="language-NAME">, with the info
// string's first word as NAME; text inside is escaped.
//
// Lifetime and threads: construct one Converter at start-up, before any other
// thread uses cmark-gfm; constructing it registers the library's extensions
// in the library's own process-wide registry (the library keeps it, we add no
// state of our own). `toHtml` may be called from many threads; calls run one
// at a time, because cmark-gfm keeps the table of inline trigger characters
// process-wide and each parser adds its extensions' characters on creation
// and removes them when freed, so two parsers at once corrupt each other's
// parse. Conversions run on saves and previews only, a few per minute.

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace markdown {

struct Options {
  // Headings of a lower level are raised to this one: a page whose title is
  // the one <h1> shows "# Intro" as <h2>. 1 keeps every level as written.
  int minHeadingLevel = 1;
};

class Converter {
 public:
  explicit Converter(Options options = {});

  // The HTML of `source`. Fails only when the library cannot set up a parser
  // (its allocator aborts the process on exhaustion, so this is a broken
  // installation: a missing extension).
  base::Result<std::string> toHtml(std::string_view source) const;

 private:
  Options options_;
  mutable std::mutex parsing_;
};

}  // namespace markdown
