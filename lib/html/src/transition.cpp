/*
 * Follows literal template text through markup, attribute values, JavaScript and CSS to find the
 * context at its end. contextAfterText drives this: for the rest of the text it decides whether it
 * is in an attribute value, in an element body or in markup, and cuts the slice that the state
 * functions may see. Those functions are picked from kTransitions by the current state and return
 * the next context with the number of characters used. What carries over from one text to the next
 * is held in the Context value alone.
 */
#include "transition.hpp"

#include <array>

#include "attr.hpp"
#include "base/ascii.hpp"

namespace html::detail {
namespace {

// A step may use no characters, but then it must change the state. The driving loops run until the
// text is used up, so a step that did neither would repeat forever.
struct Step {
  Context next;
  std::size_t used;             // characters consumed
  std::string_view error = {};  // set when the text cannot be followed
};

// An empty view stands for success in Step and runTransitions, so these messages must not be
// empty.
constexpr std::string_view kAmbiguousSlash = "'/' could start a division or a regular expression here";
constexpr std::string_view kSubstitutionsTooDeep = "JS template literals nested too deeply";
constexpr std::string_view kTooManyBraces = "too many open braces in a JS template literal substitution";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isNameChar(char c) { return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<'; }
// Bytes from 0x80 up count as identifier characters, which keeps a name with UTF-8 letters in one
// word.
bool isJsIdentChar(char c) {
  return base::ascii::isAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The context just after the '>' of a tag. It starts from a fresh Context, so nothing of the tag's
// attributes leaks into the body.
Context textStateFor(Element e) {
  Context c;
  c.element = e;
  switch (e) {
    case Element::script: c.state = State::js; break;
    case Element::style: c.state = State::css; break;
    case Element::textarea:
    case Element::title: c.state = State::rcdata; break;
    case Element::none: c.state = State::text; break;
  }
  return c;
}

State attrStartState(AttrKind kind) {
  switch (kind) {
    case AttrKind::url: return State::url;
    case AttrKind::srcset: return State::srcset;
    case AttrKind::script: return State::js;
    case AttrKind::style: return State::css;
    case AttrKind::none: break;
  }
  return State::attr;
}

Step tText(Context c, std::string_view s) {
  std::size_t i = 0;
  while (true) {
    i = s.find('<', i);
    // A '<' as the last character stays text, since there is nothing after it to tell a tag from a
    // plain character.
    if (i == std::string_view::npos || i + 1 == s.size()) return {c, s.size()};
    if (s.substr(i).starts_with("<!--")) return {Context{State::htmlComment}, i + 4};
    std::size_t j = i + 1;
    const bool endTag = s[j] == '/';
    if (endTag) ++j;
    // Only a letter after '<' or '</' makes a tag. In "a < b" the '<' is skipped and the search
    // goes on.
    if (j < s.size() && base::ascii::isAlpha(s[j])) {
      std::size_t nameEnd = j;
      while (nameEnd < s.size() && isNameChar(s[nameEnd])) ++nameEnd;
      Context next;
      // An end tag records no element, so its '>' leads back to plain text and not into a script
      // or style body.
      next.element = endTag ? Element::none : elementOf(s.substr(j, nameEnd - j));
      // A name that reaches the end of the text may go on in the next one, so the state stays
      // tagName until a character that cannot be in a name is seen.
      next.state = nameEnd == s.size() ? State::tagName : State::tag;
      return {next, nameEnd};
    }
    ++i;
  }
}

Step tTagName(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isNameChar(s[i])) ++i;
  if (i == s.size()) return {c, i};
  c.state = State::tag;
  return {c, i};
}

Step tTag(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (isSpace(s[i]) || s[i] == '/')) ++i;
  if (i == s.size()) return {c, i};
  // The element remembered since the tag name decides what the body is: js for a script, css for a
  // style, rcdata for a title or textarea.
  if (s[i] == '>') return {textStateFor(c.element), i + 1};
  std::size_t nameEnd = i;
  while (nameEnd < s.size() && isNameChar(s[nameEnd])) ++nameEnd;
  // Without this step a '<' would bounce between tTag and tAfterName, neither using a character.
  if (nameEnd == i) ++nameEnd;  // a stray '=' or '<': skip it
  c.attr = attrKindOf(s.substr(i, nameEnd - i));
  c.state = nameEnd == s.size() ? State::attrName : State::afterName;
  return {c, nameEnd};
}

// Goes on with a name that reached the end of the previous text, or that nudge started for an
// action.
Step tAttrName(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isNameChar(s[i])) ++i;
  if (i == s.size()) return {c, i};
  c.state = State::afterName;
  return {c, i};
}

Step tAfterName(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i == s.size()) return {c, i};
  if (s[i] == '=') {
    c.state = State::beforeValue;
    return {c, i + 1};
  }
  // An attribute without a value; what follows is the next one or '>'.
  c.state = State::tag;
  c.attr = AttrKind::none;
  // The character is left unused for tTag, which reads it as a new name or as the end of the tag.
  return {c, i};
}

Step tBeforeValue(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i == s.size()) return {c, i};
  Context next = c;
  // The kind of attribute, found when its name was read, selects the language of the value. The
  // sub-states are reset as well, so that nothing is left from an earlier value.
  next.state = attrStartState(c.attr);
  next.jsCtx = JsCtx::regexp;
  next.urlPart = UrlPart::none;
  next.srcsetPart = SrcsetPart::candidate;
  if (s[i] == '"' || s[i] == '\'') {
    next.delim = s[i] == '"' ? Delim::doubleQuote : Delim::singleQuote;
    return {next, i + 1};
  }
  next.delim = Delim::spaceOrTagEnd;
  // The first character of an unquoted value is part of it and so is not used up here. Setting
  // delim is what makes contextAfterText treat the rest as a value.
  return {next, i};
}

Step tHtmlComment(Context c, std::string_view s) {
  std::size_t end = s.find("-->");
  if (end == std::string_view::npos) return {c, s.size()};
  return {Context{}, end + 3};
}

// Serves rcdata and plain attribute values. Neither has inner states to follow, and
// contextAfterText has already cut the slice at the end of the value or body.
Step tConsumeAll(Context c, std::string_view s) { return {c, s.size()}; }

// Tracks how far into an address the text has come. "/a" moves none to preQuery, and a later "?q="
// moves it to queryOrFrag, which is never taken back here. An empty slice changes nothing, so an
// action at the very start of the value still sees none.
Step tUrl(Context c, std::string_view s) {
  if (s.find_first_of("?#") != std::string_view::npos) {
    c.urlPart = UrlPart::queryOrFrag;
  } else if (!s.empty() && c.urlPart == UrlPart::none) {
    c.urlPart = UrlPart::preQuery;
  }
  return {c, s.size()};
}

// A srcset list: candidates "address descriptor" separated by commas. A
// comma inside an address ends the candidate here, though a browser may read
// it as part of the address: a value after it is then filtered as a new
// address, which errs on the safe side.
Step tSrcset(Context c, std::string_view s) {
  // For "a.png 1x, b.png" the 'a' enters url with preQuery, the space enters descriptor and clears
  // urlPart, the comma returns to candidate, the next space is skipped and 'b' starts a second
  // url.
  for (char ch : s) {
    switch (c.srcsetPart) {
      case SrcsetPart::candidate:
        if (isSpace(ch) || ch == ',') break;
        c.srcsetPart = SrcsetPart::url;
        c.urlPart = (ch == '?' || ch == '#') ? UrlPart::queryOrFrag : UrlPart::preQuery;
        break;
      case SrcsetPart::url:
        if (isSpace(ch) || ch == ',') {
          c.srcsetPart = isSpace(ch) ? SrcsetPart::descriptor : SrcsetPart::candidate;
          c.urlPart = UrlPart::none;
        } else if (ch == '?' || ch == '#') {
          c.urlPart = UrlPart::queryOrFrag;
        } else if (c.urlPart == UrlPart::none) {
          c.urlPart = UrlPart::preQuery;
        }
        break;
      case SrcsetPart::descriptor:
        if (ch == ',') c.srcsetPart = SrcsetPart::candidate;
        break;
    }
  }
  return {c, s.size()};
}

// Words after which a '/' starts a regular expression.
bool isRegexpPrecedingKeyword(std::string_view word) {
  static constexpr std::string_view kEywords[] = {"break", "case",   "continue",   "delete", "do",
                                                  "else",  "in",     "instanceof", "new",    "return",
                                                  "throw", "typeof", "void",       "yield",  "await"};
  for (auto k : kEywords) {
    if (k == word) return true;
  }
  return false;
}

// Follows JS just closely enough to know what a '/' means. jsCtx tells whether an operand has just
// ended (divOp) or one is expected (regexp). In "a / b" the word sets divOp, so the slash is a
// division and sets regexp again. In "return /x/" the keyword sets regexp, so the slash opens a
// regular expression.
Step tJs(Context c, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    switch (ch) {
      case '"': c.state = State::jsDqString; return {c, i + 1};
      case '\'': c.state = State::jsSqString; return {c, i + 1};
      case '`': c.state = State::jsBqString; return {c, i + 1};
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::jsLineComment;
          return {c, i + 2};
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::jsBlockComment;
          return {c, i + 2};
        }
        if (c.jsCtx == JsCtx::regexp) {
          c.state = State::jsRegexp;
          return {c, i + 1};
        }
        // No transition sets unknown, so it can only come in with the starting context. The two
        // readings would lead to different states, so this is an error and not a guess.
        if (c.jsCtx == JsCtx::unknown) return {c, s.size(), kAmbiguousSlash};
        c.jsCtx = JsCtx::regexp;
        continue;
      case '{':
        // Braces are counted only inside a substitution, to find the one that closes it. The count
        // is a std::uint8_t: with 255 open, one more wraps it to 0, which would make a later inner
        // brace look like the closing one, hence the error.
        if (c.substitutions > 0 && ++c.braces[c.substitutions - 1] == 0) return {c, s.size(), kTooManyBraces};
        c.jsCtx = JsCtx::regexp;
        continue;
      case '}':
        if (c.substitutions > 0) {
          std::uint8_t& open = c.braces[c.substitutions - 1];
          // In `${ {a: 1} }` the inner '{' raises the count to 1 and its '}' lowers it to 0, so
          // the last '}' finds 0 and returns to the literal.
          if (open == 0) {
            // This brace ends the substitution: the template literal goes on.
            --c.substitutions;
            c.state = State::jsBqString;
            return {c, i + 1};
          }
          --open;
        }
        c.jsCtx = JsCtx::regexp;
        continue;
      default: break;
    }
    // Space leaves jsCtx alone: what counts is the last token before the slash.
    if (isSpace(ch)) continue;
    if (isJsIdentChar(ch)) {
      std::size_t end = i;
      while (end < s.size() && isJsIdentChar(s[end])) ++end;
      c.jsCtx = isRegexpPrecedingKeyword(s.substr(i, end - i)) ? JsCtx::regexp : JsCtx::divOp;
      // The loop's own ++i then moves to the first character after the word.
      i = end - 1;
      continue;
    }
    // A closing parenthesis or bracket ends an operand, so a slash after it divides. Other
    // punctuation expects an operand next.
    c.jsCtx = (ch == ')' || ch == ']') ? JsCtx::divOp : JsCtx::regexp;
  }
  return {c, s.size()};
}

Step tJsQuoted(Context c, std::string_view s, char quote) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skips the escaped character, so that \" does not end the string.
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      c.state = State::js;
      // A finished string is an operand, so a '/' after it is a division.
      c.jsCtx = JsCtx::divOp;
      return {c, i + 1};
    }
  }
  return {c, s.size()};
}
Step tJsDq(Context c, std::string_view s) { return tJsQuoted(c, s, '"'); }
Step tJsSq(Context c, std::string_view s) { return tJsQuoted(c, s, '\''); }
// A template literal: text up to its closing backtick, or up to a `${` that
// opens a substitution, which is JS again until its closing brace.
Step tJsBq(Context c, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '`') {
      c.state = State::js;
      c.jsCtx = JsCtx::divOp;
      return {c, i + 1};
    } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      // Checked before the write below, to keep the index into `braces` under kMaxSubstitutions.
      if (c.substitutions == kMaxSubstitutions) return {c, s.size(), kSubstitutionsTooDeep};
      c.braces[c.substitutions++] = 0;
      c.state = State::js;
      c.jsCtx = JsCtx::regexp;
      return {c, i + 2};
    }
  }
  return {c, s.size()};
}

Step tJsRegexp(Context c, std::string_view s) {
  // A '/' inside a character class does not end the expression: in /[/]/ the second slash is
  // skipped and the third one closes.
  bool inClass = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\') {
      ++i;
    } else if (ch == '[') {
      inClass = true;
    } else if (ch == ']') {
      inClass = false;
    } else if (ch == '/' && !inClass) {
      c.state = State::js;
      c.jsCtx = JsCtx::divOp;
      return {c, i + 1};
    }
  }
  return {c, s.size()};
}

Step tUntil(Context c, std::string_view s, std::string_view end, State after) {
  std::size_t i = s.find(end);
  if (i == std::string_view::npos) return {c, s.size()};
  c.state = after;
  return {c, i + end.size()};
}
Step tJsLineComment(Context c, std::string_view s) { return tUntil(c, s, "\n", State::js); }
Step tJsBlockComment(Context c, std::string_view s) { return tUntil(c, s, "*/", State::js); }
Step tCssBlockComment(Context c, std::string_view s) { return tUntil(c, s, "*/", State::css); }

Step tCss(Context c, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'') {
      c.state = ch == '"' ? State::cssDqString : State::cssSqString;
      return {c, i + 1};
    }
    if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      c.state = State::cssBlockComment;
      return {c, i + 2};
    }
    // Tested at each position and without regard to case. An optional quote after the parenthesis
    // decides which character ends the address: that quote, or ')' when there is none.
    if (base::ascii::startsWithNoCase(s.substr(i), "url(")) {
      std::size_t j = i + 4;
      while (j < s.size() && isSpace(s[j])) ++j;
      // Each address starts anew, so a '?' in an earlier url() does not affect this one.
      c.urlPart = UrlPart::none;
      if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
        c.state = s[j] == '"' ? State::cssDqUrl : State::cssSqUrl;
        return {c, j + 1};
      }
      c.state = State::cssUrl;
      return {c, j};
    }
  }
  return {c, s.size()};
}

Step tCssQuoted(Context c, std::string_view s, char quote, bool isUrl) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      if (isUrl) c = tUrl(c, s.substr(0, i)).next;
      c.state = State::css;
      c.urlPart = UrlPart::none;
      return {c, i + 1};
    }
  }
  // The address goes on past this text, so the part reached is kept for whatever follows.
  if (isUrl) c = tUrl(c, s).next;
  return {c, s.size()};
}
Step tCssDqString(Context c, std::string_view s) { return tCssQuoted(c, s, '"', false); }
Step tCssSqString(Context c, std::string_view s) { return tCssQuoted(c, s, '\'', false); }
Step tCssDqUrl(Context c, std::string_view s) { return tCssQuoted(c, s, '"', true); }
Step tCssSqUrl(Context c, std::string_view s) { return tCssQuoted(c, s, '\'', true); }
Step tCssUrl(Context c, std::string_view s) { return tCssQuoted(c, s, ')', true); }

using Transition = Step (*)(Context, std::string_view);

// Indexed by State.
constexpr std::array<Transition, 25> kTransitions = {
    tText,           tTagName,       tTag,    tAttrName,    tAfterName,   tBeforeValue, tHtmlComment, tConsumeAll,
    tConsumeAll,     tUrl,           tSrcset, tJs,          tJsDq,        tJsSq,        tJsBq,        tJsRegexp,
    tJsBlockComment, tJsLineComment, tCss,    tCssDqString, tCssSqString, tCssDqUrl,    tCssSqUrl,    tCssUrl,
    tCssBlockComment};
// Only the length is checked, not the order. A new state has to go in the same position in the
// enum, in this table and in the kStates names in describe.
static_assert(kTransitions.size() == static_cast<std::size_t>(State::cssBlockComment) + 1,
              "one transition per state, in the order of State");

// Runs the transitions over all of `s`; the error of the step that could not
// follow it, or an empty view.
std::string_view runTransitions(Context& c, std::string_view s) {
  while (!s.empty()) {
    // On an error `c` keeps the context reached by the last step that succeeded.
    Step step = kTransitions[static_cast<std::size_t>(c.state)](c, s);
    if (!step.error.empty()) return step.error;
    c = step.next;
    s.remove_prefix(step.used);
  }
  return {};
}

// End of the attribute value in `s`, or npos when the value goes on.
std::size_t valueEnd(std::string_view s, Delim delim) {
  switch (delim) {
    case Delim::doubleQuote: return s.find('"');
    case Delim::singleQuote: return s.find('\'');
    case Delim::spaceOrTagEnd: {
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (isSpace(s[i]) || s[i] == '>') return i;
      }
      return std::string_view::npos;
    }
    case Delim::none: break;
  }
  return std::string_view::npos;
}

// True between a remembered element's '>' and its end tag. The tag states are excluded because the
// element is already set while its start tag is still being read.
bool inElementBody(const Context& c) {
  return c.delim == Delim::none && c.element != Element::none && c.state != State::tag && c.state != State::tagName &&
         c.state != State::attrName && c.state != State::afterName && c.state != State::beforeValue;
}

}  // namespace

// Writes `error` only on failure, so the caller must pass it in empty. Each round handles one
// piece: the rest of a value, the rest of an element body, or a single markup step.
Context contextAfterText(Context c, std::string_view s, std::string& error) {
  while (!s.empty()) {
    if (c.delim != Delim::none) {
      // The end of the value is found before its content is followed. The delimiter therefore ends
      // the value even when the JS or CSS inside is in the middle of a string or comment.
      const std::size_t end = valueEnd(s, c.delim);
      const std::string_view value = s.substr(0, end);
      if (const std::string_view failed = runTransitions(c, value); !failed.empty()) {
        error = failed;
        return c;
      }
      if (end == std::string_view::npos) return c;
      // The element has to outlive the reset: for a script tag with attributes, the closing '>'
      // needs it to enter the js state.
      const Element element = c.element;
      // A closing quote belongs to the value; the end of an unquoted value
      // (a space or '>') belongs to the tag.
      const std::size_t used = end + (c.delim == Delim::spaceOrTagEnd ? 0 : 1);
      c = Context{State::tag};
      c.element = element;
      s.remove_prefix(used);
      continue;
    }
    if (inElementBody(c)) {
      // The body of a script, style, title or textarea ends only at its end tag.
      std::string closing = "</";
      closing += elementName(c.element);
      // Searched for in the raw text, so "</script" ends the body even within a JS string or
      // comment, and in upper case too.
      const std::size_t end = base::ascii::findNoCase(s, closing);
      if (const std::string_view failed = runTransitions(c, s.substr(0, end)); !failed.empty()) {
        error = failed;
        return c;
      }
      if (end == std::string_view::npos) return c;
      // The fresh context drops the element and any open strings or substitutions. The rest of the
      // end tag is then read as a tag.
      c = Context{State::tag};
      s.remove_prefix(end + closing.size());
      continue;
    }
    Step step = kTransitions[static_cast<std::size_t>(c.state)](c, s);
    if (!step.error.empty()) {
      error = step.error;
      return c;
    }
    c = step.next;
    s.remove_prefix(step.used);
  }
  return c;
}

Context nudge(Context c) {
  // States not listed come back unchanged, and so do the states produced here, so a second call
  // has no further effect.
  switch (c.state) {
    case State::tag: c.state = State::attrName; break;
    case State::beforeValue:
      // Has to set the same fields as the unquoted branch of tBeforeValue, or an action would see
      // a different start of value than literal text does.
      c.state = attrStartState(c.attr);
      c.delim = Delim::spaceOrTagEnd;
      c.urlPart = UrlPart::none;
      c.srcsetPart = SrcsetPart::candidate;
      c.jsCtx = JsCtx::regexp;
      break;
    case State::afterName:
      c.state = State::attrName;
      // After "name " an action begins another attribute, which must not inherit the kind of the
      // one before it.
      c.attr = AttrKind::none;
      break;
    default: break;
  }
  return c;
}

std::string describe(const Context& c) {
  // The tables are indexed by enum value and have to keep the enums' order. Fields at their
  // starting value print nothing, so a double-quoted url value before its query prints as {url
  // delim=doubleQuote urlPart=preQuery attr=url}.
  static constexpr const char* kStates[] = {"text",           "tagName",       "tag",         "attrName",
                                            "afterName",      "beforeValue",   "htmlComment", "rcdata",
                                            "attr",           "url",           "srcset",      "js",
                                            "jsDqString",     "jsSqString",    "jsBqString",  "jsRegexp",
                                            "jsBlockComment", "jsLineComment", "css",         "cssDqString",
                                            "cssSqString",    "cssDqUrl",      "cssSqUrl",    "cssUrl",
                                            "cssBlockComment"};
  static constexpr const char* kDelims[] = {"", " delim=doubleQuote", " delim=singleQuote", " delim=spaceOrTagEnd"};
  static constexpr const char* kUrlParts[] = {"", " urlPart=preQuery", " urlPart=queryOrFrag", " urlPart=unknown"};
  static constexpr const char* kAttrs[] = {"", " attr=script", " attr=style", " attr=url", " attr=srcset"};
  static constexpr const char* kSrcsetParts[] = {"", " srcsetPart=url", " srcsetPart=descriptor"};
  std::string s = "{";
  s += kStates[static_cast<int>(c.state)];
  s += kDelims[static_cast<int>(c.delim)];
  s += kUrlParts[static_cast<int>(c.urlPart)];
  s += kSrcsetParts[static_cast<int>(c.srcsetPart)];
  if (c.jsCtx == JsCtx::divOp) s += " jsCtx=divOp";
  if (c.jsCtx == JsCtx::unknown) s += " jsCtx=unknown";
  s += kAttrs[static_cast<int>(c.attr)];
  if (c.substitutions > 0) s += " substitutions=" + std::to_string(c.substitutions);
  if (c.element != Element::none) {
    s += " element=";
    s += elementName(c.element);
  }
  s += "}";
  return s;
}

}  // namespace html::detail
