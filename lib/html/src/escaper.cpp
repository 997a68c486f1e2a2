/*
 * Turns one value into output for its place in the page. writeEscaped switches on the encoder
 * chosen for the action: text cases get the value through textOf, swap in a fixed replacement when
 * a check refuses it, and append the escaped result to `out`. The srcset and JSON cases take the
 * value itself, since its structure matters there. A view from textOf may point into the caller's
 * scratch buffer, so it must be used up before the next print into it.
 */
#include "escaper.hpp"

#include "base/ascii.hpp"

namespace html::detail {
namespace {

// The value's printed text, viewed without copying when it already is text.
std::string_view textOf(const Value& value, std::string& scratch) {
  if (value.isText()) return value.asText();
  if (value.isNothing()) return {};
  scratch.clear();
  value.print(scratch);
  return scratch;
}

// Part of a descriptor: nothing that could end it, the candidate or the attribute.
bool isDescriptorText(std::string_view s) {
  for (char c : s) {
    if (!base::ascii::isAlnum(c) && c != '.') return false;
  }
  return true;
}

}  // namespace

void writeEscaped(const Escaping& escaping, const Value& value, std::string& out, std::string& scratch) {
  Sink sink{out, escaping.attr};
  switch (escaping.encoder) {
    case Encoder::none:
    // An action whose encoder is still undecided prints nothing rather than unescaped text.
    case Encoder::elide: return;
    case Encoder::html:
      // Only this case appends a value of kind trusted raw; rcdata and attr below send the same
      // value through escapeHtml.
      if (value.kind() == Value::Kind::trusted) {
        out += value.asText();
        return;
      }
      escapeHtml(textOf(value, scratch), AttrMode::none, out);
      return;
    case Encoder::rcdata: escapeHtml(textOf(value, scratch), AttrMode::none, out); return;
    case Encoder::attr: escapeHtml(textOf(value, scratch), escaping.attr, out); return;
    case Encoder::urlNormalize:
    case Encoder::urlQuery: {
      std::string_view s = textOf(value, scratch);
      // The replacement runs through escapeUrl like any other address, so both outcomes share one
      // path to the sink.
      if (escaping.filter == Filter::urlScheme && !isSafeUrl(s)) s = kUnsafeUrl;
      escapeUrl(s, escaping.encoder == Encoder::urlQuery ? UrlPlace::query : UrlPlace::path, sink);
      return;
    }
    case Encoder::srcset: writeSrcset(value, sink, scratch); return;
    case Encoder::srcsetUrl: {
      std::string_view s = textOf(value, scratch);
      if (escaping.filter == Filter::urlScheme && !isSafeUrl(s)) s = kUnsafeUrl;
      escapeUrl(s, UrlPlace::srcsetPath, sink);
      return;
    }
    case Encoder::srcsetDescriptor: {
      const std::string_view s = textOf(value, scratch);
      sink.put(isDescriptorText(s) ? s : kUnsafeDescriptor);
      return;
    }
    case Encoder::jsValue: writeJsValue(value, sink); return;
    case Encoder::jsString:
    case Encoder::jsRegexp: escapeJsString(textOf(value, scratch), escaping.encoder == Encoder::jsRegexp, sink); return;
    case Encoder::cssValue: {
      std::string_view s = textOf(value, scratch);
      sink.put(isSafeCssValue(s) ? s : kUnsafeCss);
      return;
    }
    case Encoder::cssString: {
      std::string_view s = textOf(value, scratch);
      if (escaping.filter == Filter::urlScheme && !isSafeUrl(s)) s = kUnsafeUrl;
      escapeCssString(s, sink);
      return;
    }
  }
}

}  // namespace html::detail
