#pragma once
// Markdown (CommonMark with tables, strikethrough, autolinks, task lists and
// footnotes) to HTML.
//
// The text's author is trusted: raw HTML blocks and inline tags pass through
// unchanged, and link targets are not filtered. Typography is left as typed:
// no "smart" quotes or dashes, so «ёлочки», — and non-breaking spaces come out
// exactly as written (an entity such as &nbsp; becomes its character).
//
// Fenced code becomes <pre><code class="language-NAME">, with the info
// string's first word as NAME; text inside is escaped. A table column's
// alignment is a class on its cells (`align-left`, `align-center`,
// `align-right`); a task list item starts with a disabled checkbox; footnotes
// are numbered in a closing <section class="footnotes">.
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

// The few words the converter itself writes into a page.
struct Texts {
  std::string contents = "Contents";              // the table of contents' title
  std::string linkToSection = "Link to section";  // the label of a heading's anchor
  std::string backToText = "Back to text";        // a footnote's way back
};

struct Options {
  // Headings of a lower level are raised to this one: a page whose title is
  // the one <h1> shows "# Intro" as <h2>. 1 keeps every level as written.
  int minHeadingLevel = 1;
  // Every heading gets an id made from its text (heading_anchor.hpp) and ends
  // with a link to itself, `<a class="heading-anchor" href="#id">#</a>`.
  bool headingAnchors = false;
  // With at least this many headings of the top level (minHeadingLevel), the
  // text opens with <nav class="contents">, a list of links to them; 0 never.
  // Implies heading ids.
  int contentsFrom = 0;
  Texts texts;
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
