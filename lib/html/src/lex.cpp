/*
 * Turns template source into a flat token list in one forward pass, stopping at the first error.
 * run() calls lexText() until the input is used up; each call emits the literal text before the
 * next left delimiter, then either skips a comment or lets lexInsideAction() emit tokens up to the
 * right delimiter. pos_ and line_ advance together, and trimNext_ carries a trim marker from one
 * action to the text after it. Tokens are views of the source and the delimiters, so both must
 * outlive them.
 */
#include "lex.hpp"

#include "textf.hpp"

namespace html::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Underscore and every byte from 0x80 up count as name characters, so a UTF-8 name stays one token
// without being decoded.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view src, std::string_view left, std::string_view right)
      : name_(name), src_(src), left_(left), right_(right) {}

  base::Result<std::vector<Token>> run() {
    while (pos_ < src_.size()) {
      if (auto status = lexText(); !status) return std::unexpected(status.error());
    }
    // The end token keeps the list from being empty even for empty source, which the parser's
    // lookahead relies on.
    tokens_.push_back({TokenKind::end, {}, line_, false});
    return std::move(tokens_);
  }

 private:
  base::Status fail(std::string what) const { return base::fail(textf("template: {}:{}: {}", name_, line_, what)); }

  // The only place that moves pos_, and only forward, so each newline passed is counted once.
  void advanceTo(std::size_t to) {
    for (std::size_t i = pos_; i < to; ++i) line_ += src_[i] == '\n';
    pos_ = to;
  }

  // Text that trims away to nothing yields no token. The trim flag is cleared even then, so in
  // `{{.a -}}{{.b}} c` the space before c survives.
  void emitText(std::size_t from, std::size_t to) {
    if (trimNext_) {
      while (from < to && isSpace(src_[from])) ++from;
      trimNext_ = false;
    }
    if (from < to) tokens_.push_back({TokenKind::text, src_.substr(from, to - from), textLine_, false});
  }

  // Text up to the next action, then the action.
  base::Status lexText() {
    // Noted before the scan moves on, so the token carries the line where its text began, even if
    // leading newlines are trimmed off.
    textLine_ = line_;
    const std::size_t start = pos_;
    std::size_t at = src_.find(left_, pos_);
    if (at == std::string_view::npos) {
      advanceTo(src_.size());
      emitText(start, src_.size());
      return {};
    }
    std::size_t inner = at + left_.size();
    // The marker needs white space after the dash: `{{- 3}}` trims, while `{{-3}}` is the number
    // -3.
    const bool trimBefore = src_.size() >= inner + 2 && src_[inner] == '-' && isSpace(src_[inner + 1]);
    std::size_t textEnd = at;
    if (trimBefore) {
      while (textEnd > start && isSpace(src_[textEnd - 1])) --textEnd;
      inner += 2;
    }
    emitText(start, textEnd);
    advanceTo(inner);
    std::size_t p = inner;
    while (p < src_.size() && isSpace(src_[p])) ++p;
    if (src_.compare(p, 2, "/*") == 0) return lexComment(p);
    tokens_.push_back({TokenKind::leftDelim, left_, line_, false});
    return lexInsideAction();
  }

  base::Status lexComment(std::size_t open) {
    std::size_t close = src_.find("*/", open + 2);
    if (close == std::string_view::npos) return fail("unclosed comment");
    std::size_t p = close + 2;
    while (p < src_.size() && isSpace(src_[p])) ++p;
    bool trimAfter = false;
    if (p > close + 2 && src_.compare(p, 1, "-") == 0 && src_.compare(p + 1, right_.size(), right_) == 0) {
      trimAfter = true;
      ++p;
    }
    if (src_.compare(p, right_.size(), right_) != 0) return fail("comment ends before closing delimiter");
    advanceTo(p + right_.size());
    trimNext_ = trimAfter;
    return {};
  }

  void push(TokenKind kind, std::size_t from, std::size_t to, bool space) {
    // Stored before advancing, so a raw string that spans lines reports the line it starts on.
    tokens_.push_back({kind, src_.substr(from, to - from), line_, space});
    advanceTo(to);
  }

  base::Status lexInsideAction() {
    bool space = false;
    while (true) {
      if (pos_ >= src_.size()) return fail("unclosed action");
      const char c = src_[pos_];
      if (isSpace(c)) {
        std::size_t p = pos_;
        while (p < src_.size() && isSpace(src_[p])) ++p;
        // " -}}" closes the action and trims what follows.
        if (src_.compare(p, 1, "-") == 0 && src_.compare(p + 1, right_.size(), right_) == 0) {
          // Steps over the space and the dash first, so the delimiter token gets the line it
          // stands on.
          advanceTo(p + 1);
          tokens_.push_back({TokenKind::rightDelim, right_, line_, true});
          advanceTo(pos_ + right_.size());
          trimNext_ = true;
          return {};
        }
        advanceTo(p);
        space = true;
        continue;
      }
      // Tested before lexToken(), so the closing delimiter wins over a token that starts with the
      // same character.
      if (src_.compare(pos_, right_.size(), right_) == 0) {
        tokens_.push_back({TokenKind::rightDelim, right_, line_, space});
        advanceTo(pos_ + right_.size());
        return {};
      }
      if (auto status = lexToken(c, space); !status) return status;
      space = false;
    }
  }

  std::size_t scanName(std::size_t p) const {
    while (p < src_.size() && isAlnum(src_[p])) ++p;
    return p;
  }
  // A run of .name parts.
  std::size_t scanFields(std::size_t p) const {
    // A part may not start with a digit, and a dot with no name after it is left for the next
    // token: `.a.` gives the field `.a`, then a dot.
    while (p < src_.size() && src_[p] == '.' && p + 1 < src_.size() && isAlnum(src_[p + 1]) && !isDigit(src_[p + 1])) {
      p = scanName(p + 1);
    }
    return p;
  }

  base::Status lexToken(char c, bool space) {
    const std::size_t p = pos_;
    switch (c) {
      case '(': push(TokenKind::leftParen, p, p + 1, space); return {};
      case ')': push(TokenKind::rightParen, p, p + 1, space); return {};
      case '|': push(TokenKind::pipe, p, p + 1, space); return {};
      case ',': push(TokenKind::comma, p, p + 1, space); return {};
      case '=': push(TokenKind::assign, p, p + 1, space); return {};
      case ':':
        if (src_.compare(p, 2, ":=") != 0) return fail("expected :=");
        push(TokenKind::declare, p, p + 2, space);
        return {};
      case '"': return lexQuoted(space);
      case '`': {
        std::size_t close = src_.find('`', p + 1);
        if (close == std::string_view::npos) return fail("unterminated raw quoted string");
        push(TokenKind::rawString, p, close + 1, space);
        return {};
      }
      // scanName() may match nothing, which makes `$` alone and `$.a` valid variable tokens.
      case '$': push(TokenKind::variable, p, scanFields(scanName(p + 1)), space); return {};
      case '.': {
        if (p + 1 < src_.size() && isDigit(src_[p + 1])) return lexNumber(space);
        std::size_t e = scanFields(p);
        if (e == p) {
          push(TokenKind::dot, p, p + 1, space);
        } else {
          push(TokenKind::field, p, e, space);
        }
        return {};
      }
      default: break;
    }
    if (isDigit(c) || ((c == '-' || c == '+') && p + 1 < src_.size() && (isDigit(src_[p + 1]) || src_[p + 1] == '.'))) {
      return lexNumber(space);
    }
    if (isAlnum(c)) {
      push(TokenKind::identifier, p, scanName(p), space);
      return {};
    }
    return fail(textf("unexpected \"{}\" in action", c));
  }

  // Takes a run that looks like a number and leaves the checking to the parser: `12ab` becomes one
  // token that parseNumber() rejects. Past the front, a sign is taken only right after e or E, so
  // `1e-5` stays whole.
  base::Status lexNumber(bool space) {
    std::size_t p = pos_;
    if (src_[p] == '-' || src_[p] == '+') ++p;
    while (p < src_.size()) {
      const char c = src_[p];
      if (isAlnum(c) || c == '.') {
        ++p;
      } else if ((c == '-' || c == '+') && (src_[p - 1] == 'e' || src_[p - 1] == 'E')) {
        ++p;
      } else {
        break;
      }
    }
    push(TokenKind::number, pos_, p, space);
    return {};
  }

  base::Status lexQuoted(bool space) {
    std::size_t p = pos_ + 1;
    while (p < src_.size() && src_[p] != '"') {
      if (src_[p] == '\n') return fail("unterminated quoted string");
      // Skips the escaped character, so an escaped quote does not end the string. A backslash at
      // the very end of the source pushes p past the end, hence the >= test below.
      if (src_[p] == '\\') ++p;
      ++p;
    }
    if (p >= src_.size()) return fail("unterminated quoted string");
    push(TokenKind::string, pos_, p + 1, space);
    return {};
  }

  std::string_view name_, src_, left_, right_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int textLine_ = 1;
  bool trimNext_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

base::Result<std::vector<Token>> lex(std::string_view name, std::string_view source, std::string_view leftDelim,
                                     std::string_view rightDelim) {
  return Lexer(name, source, leftDelim, rightDelim).run();
}

}  // namespace html::detail
