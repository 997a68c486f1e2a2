// A small reader for the flat XML documents a form can be posted as:
//
//   <?xml version="1.0"?>
//   <TagForm><Tag>Новости</Tag><URL>news</URL></TagForm>
//
// It checks well-formedness as far as it reads (matching end tags, quoted
// attributes, known entities) and refuses document type declarations, so no
// entity can expand. Depth is bounded to keep recursion shallow.

#include <cstdint>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "form_values.hpp"

namespace http::form {

namespace {

// The root is read at depth 0, so 32 levels of elements are accepted and the 33rd is refused.
constexpr int kMaxDepth = 32;

base::Error xmlError(std::string_view why) { return base::Error{"xml: " + std::string(why)}; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A name ends only at these delimiters. Bytes above 0x7F pass, so UTF-8 names are read whole.
bool isNameChar(char c) { return !isSpace(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '\0'; }

// Takes what stands between "&#" and ";": "x41" is hexadecimal and gives 4 * 16 + 1 = 65, while
// "1044" is decimal.
std::optional<std::uint32_t> charReference(std::string_view ref) {
  bool hex = ref.starts_with('x');
  if (hex) ref.remove_prefix(1);
  // Eight digits at most keep `cp` from wrapping: even FFFFFFFF just fits 32 bits.
  if (ref.empty() || ref.size() > 8) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : ref) {
    const int digit = hex ? base::ascii::hexValue(c) : (base::ascii::isDigit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  // XML has no character zero, and surrogates and values above 0x10FFFF are no code points that
  // UTF-8 may encode.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  // The children of the root become the values; the root's own name is not compared with anything
  // and its own text is dropped.
  base::Result<FormValues> readDocument() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (auto s = skipMisc(); !s) return base::fail(s.error());
    if (!peek("<")) return base::fail(xmlError("no root element"));
    FormValues children;
    std::string ignored;
    if (auto s = readElement(0, &children, ignored); !s) return base::fail(s.error());
    if (auto s = skipMisc(); !s) return base::fail(s.error());
    if (pos_ != text_.size()) return base::fail(xmlError("text after the root element"));
    return children;
  }

 private:
  // `substr` throws once `pos_` is beyond the end, so each step may move `pos_` only over
  // characters it has already found.
  bool peek(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }

  base::Status skipPast(std::string_view end, std::string_view what) {
    auto found = text_.find(end, pos_);
    if (found == std::string_view::npos) return base::fail(xmlError("unterminated " + std::string(what)));
    pos_ = found + end.size();
    return {};
  }

  // White space, comments and processing instructions around the root.
  base::Status skipMisc() {
    while (true) {
      skipSpace();
      if (peek("<?")) {
        if (auto s = skipPast("?>", "processing instruction"); !s) return s;
      } else if (peek("<!--")) {
        if (auto s = skipPast("-->", "comment"); !s) return s;
      } else if (peek("<!")) {
        // Must come after the comment test, because "<!--" starts with "<!" too.
        return base::fail(xmlError("document type declarations are not accepted"));
      } else {
        return {};
      }
    }
  }

  std::string_view readName() {
    auto start = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Expects `pos_` at the "&" and leaves it after the ";". The text appended is not read again, so
  // "&amp;lt;" yields "&lt;" and not "<".
  base::Status appendEntity(std::string& out) {
    auto semicolon = text_.find(';', pos_);
    // Names of up to 11 characters pass, enough for "#x" with eight digits. The limit also catches
    // a bare "&" whose next ";" is far off in the text.
    if (semicolon == std::string_view::npos || semicolon - pos_ > 12) return base::fail(xmlError("bad entity"));
    auto name = text_.substr(pos_ + 1, semicolon - pos_ - 1);
    pos_ = semicolon + 1;
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.starts_with('#')) {
      auto cp = charReference(name.substr(1));
      if (!cp) return base::fail(xmlError("bad character reference"));
      base::appendUtf8(out, *cp);
    } else {
      return base::fail(xmlError("unknown entity &" + std::string(name) + ";"));
    }
    return {};
  }

  // Starts right after the element name and consumes the closing ">" or "/>". Attribute values are
  // stepped over without being kept or having their entities read.
  base::Status skipAttributes(bool& selfClosing) {
    while (true) {
      skipSpace();
      if (peek("/>")) {
        pos_ += 2;
        selfClosing = true;
        return {};
      }
      if (peek(">")) {
        ++pos_;
        selfClosing = false;
        return {};
      }
      // An empty name means the end of the text or a stray delimiter. Failing here also keeps the
      // loop from turning without progress.
      if (readName().empty()) return base::fail(xmlError("bad attribute"));
      skipSpace();
      if (!peek("=")) return base::fail(xmlError("attribute without value"));
      ++pos_;
      skipSpace();
      if (!peek("\"") && !peek("'")) return base::fail(xmlError("unquoted attribute value"));
      char quote = text_[pos_++];
      // Only the same quote closes the value, so the other kind may stand inside it, as in "it's".
      auto close = text_.find(quote, pos_);
      if (close == std::string_view::npos) return base::fail(xmlError("unterminated attribute value"));
      pos_ = close + 1;
    }
  }

  // Reads one element at `pos_`. Its character data goes to `textOut`; when
  // `children` is given, every child element's name and character data are
  // appended to it.
  base::Status readElement(int depth, FormValues* children, std::string& textOut) {
    // Checked before anything is consumed, as each level of nesting costs one recursive call.
    if (depth >= kMaxDepth) return base::fail(xmlError("elements nested too deep"));
    ++pos_;  // '<'
    std::string name(readName());
    if (name.empty()) return base::fail(xmlError("element without name"));
    bool selfClosing = false;
    if (auto s = skipAttributes(selfClosing); !s) return s;
    // `textOut` stays untouched, so "<id/>" gives the same empty value as "<id></id>".
    if (selfClosing) return {};
    while (true) {
      if (pos_ >= text_.size()) return base::fail(xmlError("element <" + name + "> is not closed"));
      if (peek("</")) {
        pos_ += 2;
        if (readName() != name) return base::fail(xmlError("mismatched end tag of <" + name + ">"));
        skipSpace();
        if (!peek(">")) return base::fail(xmlError("bad end tag"));
        ++pos_;
        return {};
      }
      if (peek("<!--")) {
        if (auto s = skipPast("-->", "comment"); !s) return s;
      } else if (peek("<![CDATA[")) {
        // 9 is the length of "<![CDATA[", and the 3 taken off below is that of "]]>". What lies
        // between is copied as it stands, so "&" and "<" mean nothing there.
        auto start = pos_ + 9;
        if (auto s = skipPast("]]>", "CDATA section"); !s) return s;
        textOut.append(text_.substr(start, pos_ - 3 - start));
      } else if (peek("<?")) {
        if (auto s = skipPast("?>", "processing instruction"); !s) return s;
      } else if (peek("<!")) {
        return base::fail(xmlError("declarations inside elements are not accepted"));
      } else if (peek("<")) {
        std::string childText;
        // Remembered because the recursive call moves `pos_` past the whole child; the name is
        // read again from here afterwards.
        auto childStart = pos_ + 1;
        // A null `children` limits the result to one level: deeper elements are checked but not
        // recorded, and their text ends in a `childText` that is dropped. "<a><b>x</b></a>" below
        // the root gives "a" with an empty value.
        if (auto s = readElement(depth + 1, nullptr, childText); !s) return s;
        if (children != nullptr) {
          auto childName = text_.substr(childStart);
          std::size_t len = 0;
          while (len < childName.size() && isNameChar(childName[len])) ++len;
          children->emplace_back(std::string(childName.substr(0, len)), std::move(childText));
        }
      } else if (peek("&")) {
        if (auto s = appendEntity(textOut); !s) return s;
      } else {
        // White space is kept here too, so the text of "<Rank> 12 </Rank>" leaves this reader with
        // its spaces.
        textOut += text_[pos_++];
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

base::Result<FormValues> readXmlChildren(std::string_view body) { return XmlReader(body).readDocument(); }

}  // namespace http::form
