/*
 * Decides how each value a template prints is escaped, by carrying a Context through the node tree
 * and storing an Escaping in each action that prints. escapeTemplate starts the walk in plain HTML
 * text; text nodes move the context on, actions turn it into an encoder and filter, and branches
 * merge the contexts their arms end in. Calls go back into escapeTemplate for the callee, with the
 * template's status keeping finished work from being redone and recursion from running forever.
 * The first error stops the walk and marks the template failed.
 */
#include "escape.hpp"

#include <optional>
#include "textf.hpp"

#include "transition.hpp"

namespace html::detail {
namespace {

AttrMode attrModeOf(Delim d) {
  switch (d) {
    case Delim::doubleQuote:
    case Delim::singleQuote: return AttrMode::quoted;
    case Delim::spaceOrTagEnd: return AttrMode::unquoted;
    case Delim::none: break;
  }
  return AttrMode::none;
}

// In a srcset list: a whole list where a candidate may start; the address
// (its scheme checked while nothing of it is written yet) or the descriptor
// of the candidate under way.
std::expected<Escaping, std::string> srcsetEscaping(const Context& c, Escaping e) {
  switch (c.srcsetPart) {
    case SrcsetPart::candidate: e.encoder = Encoder::srcset; return e;
    case SrcsetPart::descriptor: e.encoder = Encoder::srcsetDescriptor; return e;
    case SrcsetPart::url: break;
  }
  switch (c.urlPart) {
    case UrlPart::none:
      e.filter = Filter::urlScheme;
      e.encoder = Encoder::srcsetUrl;
      return e;
    case UrlPart::preQuery: e.encoder = Encoder::srcsetUrl; return e;
    case UrlPart::queryOrFrag: e.encoder = Encoder::urlQuery; return e;
    case UrlPart::unknown: break;
  }
  return std::unexpected(textf("action in an ambiguous part of a srcset address {}", describe(c)));
}

// The escaping of a value printed in context `c`, or an error text.
std::expected<Escaping, std::string> escapingFor(const Context& c) {
  // The attribute mode comes from the delimiter alone and is set before the state is looked at, so
  // every successful result below carries it, including those from srcsetEscaping.
  Escaping e;
  e.attr = attrModeOf(c.delim);
  switch (c.state) {
    case State::text: e.encoder = Encoder::html; return e;
    case State::rcdata: e.encoder = Encoder::rcdata; return e;
    case State::attr: e.encoder = Encoder::attr; return e;
    case State::url:
    case State::cssDqUrl:
    case State::cssSqUrl:
    case State::cssUrl: {
      // Inside a CSS url the encoder is the same in each known part; the part then decides only
      // whether the scheme filter is added.
      const bool inCss = c.state != State::url;
      switch (c.urlPart) {
        case UrlPart::none:
          e.filter = Filter::urlScheme;
          e.encoder = inCss ? Encoder::cssString : Encoder::urlNormalize;
          return e;
        case UrlPart::preQuery: e.encoder = inCss ? Encoder::cssString : Encoder::urlNormalize; return e;
        case UrlPart::queryOrFrag: e.encoder = inCss ? Encoder::cssString : Encoder::urlQuery; return e;
        case UrlPart::unknown: return std::unexpected(textf("action in an ambiguous part of a URL {}", describe(c)));
      }
      break;
    }
    case State::srcset: return srcsetEscaping(c, e);
    case State::js: e.encoder = Encoder::jsValue; return e;
    case State::jsDqString:
    case State::jsSqString:
    case State::jsBqString: e.encoder = Encoder::jsString; return e;
    case State::jsRegexp: e.encoder = Encoder::jsRegexp; return e;
    case State::css: e.encoder = Encoder::cssValue; return e;
    case State::cssDqString:
    case State::cssSqString: e.encoder = Encoder::cssString; return e;
    case State::htmlComment:
    case State::jsBlockComment:
    case State::jsLineComment:
    case State::cssBlockComment: e.encoder = Encoder::elide; return e;
    case State::tagName:
    case State::tag:
    case State::attrName:
    case State::afterName:
    case State::beforeValue: break;
  }
  return std::unexpected(textf("action in a tag or attribute name {}", describe(c)));
}

// Merges the contexts of two paths that meet, or gives nothing when they cannot be reconciled. One
// field is copied across and the rest compared, so contexts differing in urlPart alone, say
// preQuery and queryOrFrag, become unknown, while a difference in both urlPart and jsCtx matches
// neither test. Unknown absorbs: joined with a known part it stays unknown.
std::optional<Context> join(Context a, Context b) {
  if (a == b) return a;
  Context t = b;
  t.urlPart = a.urlPart;
  if (t == a) {
    a.urlPart = UrlPart::unknown;
    return a;
  }
  t = b;
  t.jsCtx = a.jsCtx;
  if (t == a) {
    a.jsCtx = JsCtx::unknown;
    return a;
  }
  // `<input {{if .c}}checked{{end}}>`: one branch stops inside a name, the
  // other just before one; both are where an attribute name goes.
  if (nudge(a) == b) return b;
  if (a == nudge(b)) return a;
  return std::nullopt;
}

// Looks at the head of every command, not just the first, so a layout call anywhere in the
// pipeline counts. Each command must have at least one operand.
bool isLayoutCall(const Pipeline& pipe) {
  for (const auto& command : pipe.commands) {
    const Operand& head = command.operands.front();
    if (head.kind == Operand::Kind::function && head.function.layout) return true;
  }
  return false;
}

// Walks one template. Both references must outlive the pass, which escapeTemplate ensures by using
// it as a temporary.
class EscapePass {
 public:
  EscapePass(Template& t, const TemplateLookup& lookup) : t_(t), lookup_(lookup) {}

  base::Result<Context> list(Context c, NodeList& nodes) {
    for (Node& n : nodes) {
      auto next = std::visit([&](auto& node) { return visit(c, node); }, n.value);
      if (!next) return next;
      c = *next;
    }
    return c;
  }

 private:
  std::unexpected<base::Error> fail(int line, std::string what) const {
    return base::fail(textf("template: {}:{}: {}", t_.file, line, what));
  }

  base::Result<Context> visit(Context c, TextNode& n) {
    std::string error;
    // Failure is reported only through `error`; the returned context counts only while that string
    // is still empty.
    Context next = contextAfterText(c, n.text, error);
    if (!error.empty()) return fail(n.line, error);
    return next;
  }

  base::Result<Context> visit(Context c, ActionNode& n) {
    if (!n.pipe.declared.empty()) return c;  // declarations print nothing
    // The nudged context replaces the old one, so the text after the action continues from it too.
    c = nudge(c);
    auto escaping = escapingFor(c);
    if (!escaping) return fail(n.line, escaping.error());
    if (isLayoutCall(n.pipe) && c != Context{}) {
      return fail(n.line, textf("the page can only be inserted in HTML text, not in {}", describe(c)));
    }
    n.escaping = *escaping;
    // Without this, the '/' in `{{.a}} / 2` could be taken for the start of a regular expression.
    if (c.state == State::js) c.jsCtx = JsCtx::divOp;  // a value is an expression
    // What follows a candidate's value continues its address: a second value
    // there is still checked for a scheme.
    if (c.state == State::srcset && c.srcsetPart == SrcsetPart::candidate) c.srcsetPart = SrcsetPart::url;
    return c;
  }

  base::Result<Context> visit(Context c, BranchNode& n) {
    static constexpr const char* kNames[] = {"if", "with", "range"};
    // Indexed by the enumerator's value, so the names must stay in the order of BranchNode::Kind.
    const char* name = kNames[static_cast<int>(n.kind)];
    auto bodyEnd = list(c, n.body);
    if (!bodyEnd) return bodyEnd;
    Context afterBody = *bodyEnd;
    if (n.kind == BranchNode::Kind::range && afterBody != c) {
      // The body runs again where it ended: it must escape the same way from there.
      auto loop = join(c, afterBody);
      if (!loop) {
        return fail(n.line, textf("{{{{range}}}} loop body ends in a different context: {} then {}", describe(c),
                                  describe(afterBody)));
      }
      // This second walk overwrites the escaping of the body's actions with one that suits the
      // first and later rounds alike. If a body goes from regexp to divOp, the join is unknown;
      // walking again from unknown and ending in divOp joins to unknown once more, so the loop has
      // settled.
      auto again = list(*loop, n.body);
      if (!again) return again;
      if (join(*loop, *again) != loop) {
        return fail(n.line, textf("{{{{range}}}} loop body does not settle in one context: {}", describe(*again)));
      }
      afterBody = *loop;
    }
    // With no else, the skipped branch ends where it began, so the body's end must be joinable
    // with `c`.
    Context afterElse = c;
    if (!n.otherwise.empty()) {
      auto elseEnd = list(c, n.otherwise);
      if (!elseEnd) return elseEnd;
      afterElse = *elseEnd;
    }
    auto joined = join(afterBody, afterElse);
    if (!joined) {
      return fail(n.line, textf("{{{{{}}}}} branches end in different contexts: {}, {}", name, describe(afterBody),
                                describe(afterElse)));
    }
    return *joined;
  }

  base::Result<Context> visit(Context c, CallNode& n) {
    Template* callee = lookup_(n.name);
    if (callee == nullptr) return fail(n.line, textf("no such template \"{}\"", n.name));
    // An action holds a single Escaping, and a callee's are worked out once, starting from HTML
    // text. A call from any other context would reuse decisions made for the wrong place.
    if (c != Context{}) {
      return fail(n.line, textf("template \"{}\" called in {}; only HTML text is supported", n.name, describe(c)));
    }
    n.callee = callee;
    // A template still being escaped calls itself: assume it ends where it
    // started, in text; anything else fails when its own escaping completes.
    if (callee->status == Template::Status::escaping) return Context{};
    if (auto status = escapeTemplate(*callee, lookup_); !status) return std::unexpected(status.error());
    // The caller's following nodes continue from wherever the callee stopped.
    return callee->end;
  }

  Template& t_;
  const TemplateLookup& lookup_;
};

}  // namespace

base::Status escapeTemplate(Template& t, const TemplateLookup& lookup) {
  // A finished template is not walked again, however many callers it has, and a failed one gives
  // each later caller the same stored message.
  if (t.status == Template::Status::escaped) return {};
  if (t.status == Template::Status::failed) return base::fail(t.error);
  // Must be set before the walk: a call that leads back to this template sees it and stops there
  // instead of recursing without end.
  t.status = Template::Status::escaping;
  auto end = EscapePass(t, lookup).list(Context{}, t.root);
  if (!end) {
    // The error also travels up through the calling pass, so a caller whose callee fails is marked
    // failed as well.
    t.status = Template::Status::failed;
    t.error = end.error().message;
    return std::unexpected(end.error());
  }
  t.status = Template::Status::escaped;
  t.end = *end;
  t.endsInText = *end == Context{};
  return {};
}

}  // namespace html::detail
