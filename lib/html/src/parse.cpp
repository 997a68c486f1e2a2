/*
 * Builds parse trees by recursive descent over the lexer's tokens. parseFile() lexes the text and
 * hands the tokens to a Parser, whose parseList() collects nodes and uses parseKeyword() or
 * parsePipeline() for each action; branches and definitions call parseList() again for their
 * bodies. Function names and variables are resolved on the way, variables to slot numbers through
 * scope_. Parser errors travel up as ParseError and gain the template name in run(). The file's
 * own template comes first in the result, then the definitions in the order their bodies end.
 */
#include "parse.hpp"

#include <charconv>
#include <optional>
#include "base/utf8.hpp"
#include "textf.hpp"

#include "lex.hpp"

namespace html::detail {
namespace {

// Searched only after the set's own functions, so a user function with one of these names takes
// its place.
constexpr std::pair<std::string_view, Builtin> kBuiltins[] = {
    {"and", Builtin::and_},    {"or", Builtin::or_}, {"not", Builtin::not_}, {"len", Builtin::len},
    {"index", Builtin::index}, {"eq", Builtin::eq},  {"ne", Builtin::ne},    {"lt", Builtin::lt},
    {"le", Builtin::le},       {"gt", Builtin::gt},  {"ge", Builtin::ge},    {"printf", Builtin::printf},
    {"print", Builtin::print}};

bool isKeyword(std::string_view s) {
  static constexpr std::string_view kEywords[] = {"if", "else", "end", "range", "with", "define", "template", "block"};
  for (auto k : kEywords) {
    if (k == s) return true;
  }
  return false;
}

// Each round drops the leading dot and cuts at the next one: `.a.b` gives a and leaves `.b`, which
// gives b and leaves nothing.
std::vector<FieldName> splitFields(std::string_view s) {
  // s is ".a.b" (the leading dot included)
  std::vector<FieldName> out;
  while (!s.empty()) {
    s.remove_prefix(1);
    std::size_t dot = s.find('.');
    out.emplace_back(std::string(s.substr(0, dot)));
    s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot);
  }
  return out;
}

// Failures deep in the descent travel up as this value.
struct ParseError {
  int line;
  std::string what;
};
template <class T>
using Parsed = std::expected<T, ParseError>;

// How a node list ended. parseList() only reports it; the caller decides whether that ending is
// allowed there.
enum class Terminator { end, else_, eof };

class Parser {
 public:
  Parser(std::string_view name, std::vector<Token> tokens, const ParseSettings& settings)
      : name_(name), tokens_(std::move(tokens)), settings_(settings) {}

  base::Result<std::vector<std::unique_ptr<Template>>> run() {
    auto file = std::make_unique<Template>();
    file->name = name_;
    file->file = name_;
    // Added before parsing so that it keeps the first place; its root is filled in once the whole
    // body has been read.
    defined_.push_back(std::move(file));
    beginTemplate();
    auto body = parseList(true);
    if (!body) return fail(body.error());
    // Nothing is open at the top level, so an {{end}} or {{else}} that gets here has no partner.
    if (body->second != Terminator::eof)
      return fail({lastLine_, textf("unexpected {{{{{}}}}}", body->second == Terminator::end ? "end" : "else")});
    defined_.front()->root = std::move(body->first);
    return std::move(defined_);
  }

 private:
  std::unexpected<base::Error> fail(const ParseError& e) const {
    return base::fail(textf("template: {}:{}: {}", name_, e.line, e.what));
  }
  static std::unexpected<ParseError> error(int line, std::string what) {
    return std::unexpected(ParseError{line, std::move(what)});
  }

  // Lookahead past the end yields the end token. tokens_ is not changed during parsing, so
  // references from peek() and next() stay valid after later calls.
  const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& next() {
    const Token& t = tokens_[pos_];
    // Stays on the end token once it is reached, so callers may read again without running off the
    // list.
    if (pos_ + 1 < tokens_.size()) ++pos_;
    lastLine_ = t.line;
    return t;
  }

  // A template starts with `$` alone, in slot 0. A name's index in scope_ is its slot number.
  void beginTemplate() { scope_ = {"$"}; }

  Parsed<void> expect(TokenKind kind, std::string_view context) {
    const Token& t = next();
    if (t.kind != kind) return error(t.line, textf("unexpected \"{}\" in {}", t.text, context));
    return {};
  }

  // list: (text | action)* up to {{end}}, {{else}} or the end of input.
  Parsed<std::pair<NodeList, Terminator>> parseList(bool topLevel) {
    NodeList list;
    // Names declared inside the list are dropped at its terminator, so `{{if .a}}{{$x :=
    // 1}}{{end}}{{$x}}` fails with an undefined variable.
    const std::size_t scopeMark = scope_.size();
    while (true) {
      const Token& t = next();
      if (t.kind == TokenKind::end) {
        scope_.resize(scopeMark);
        return std::pair{std::move(list), Terminator::eof};
      }
      if (t.kind == TokenKind::text) {
        list.push_back(Node{TextNode{std::string(t.text), t.line}});
        continue;
      }
      // leftDelim
      const Token& head = peek();
      if (head.kind == TokenKind::identifier && isKeyword(head.text)) {
        next();
        if (head.text == "end") {
          if (auto r = expect(TokenKind::rightDelim, "end"); !r) return std::unexpected(r.error());
          scope_.resize(scopeMark);
          return std::pair{std::move(list), Terminator::end};
        }
        // The right delimiter is left unread, because parseBranch() must first see whether another
        // keyword follows.
        if (head.text == "else") {
          scope_.resize(scopeMark);
          return std::pair{std::move(list), Terminator::else_};
        }
        auto node = parseKeyword(head, topLevel);
        if (!node) return std::unexpected(node.error());
        if (*node) list.push_back(std::move(**node));
        continue;
      }
      // Consumes the right delimiter too, so the next token is text, another action or the end.
      auto pipe = parsePipeline(true, false, TokenKind::rightDelim, "command");
      if (!pipe) return std::unexpected(pipe.error());
      const int line = pipe->line;
      list.emplace_back(ActionNode{std::move(*pipe), {}, line});
    }
  }

  // Returns no node for define.
  Parsed<std::optional<Node>> parseKeyword(const Token& keyword, bool topLevel) {
    // parseList() has already dealt with `end` and `else`, so what remains after these tests is
    // `define`.
    const std::string_view k = keyword.text;
    if (k == "if") return wrap(parseBranch(BranchNode::Kind::if_, keyword.line));
    if (k == "with") return wrap(parseBranch(BranchNode::Kind::with, keyword.line));
    if (k == "range") return wrap(parseBranch(BranchNode::Kind::range, keyword.line));
    if (k == "template") return wrap(parseCall(keyword.line, false));
    if (k == "block") return wrap(parseCall(keyword.line, true));
    // define
    if (!topLevel) return error(keyword.line, "unexpected {{define}}: only allowed at the top level");
    auto name = parseTemplateName("define");
    if (!name) return std::unexpected(name.error());
    if (auto r = expect(TokenKind::rightDelim, "define clause"); !r) return std::unexpected(r.error());
    auto body = parseDefinitionBody(*name, "define");
    if (!body) return std::unexpected(body.error());
    return std::optional<Node>{};
  }

  template <class T>
  static Parsed<std::optional<Node>> wrap(Parsed<T> r) {
    if (!r) return std::unexpected(r.error());
    return std::optional<Node>{Node{std::move(*r)}};
  }

  // The body is parsed with a fresh scope, since a definition is a template of its own: variables
  // of the enclosing template are not visible in it. Names are not compared here, so two
  // definitions with the same name are both returned.
  Parsed<void> parseDefinitionBody(const std::string& name, std::string_view what) {
    auto saved = std::move(scope_);
    beginTemplate();
    auto body = parseList(false);
    scope_ = std::move(saved);
    if (!body) return std::unexpected(body.error());
    // An {{else}} also ends the list, so a stray one in a definition gives this error as well.
    if (body->second != Terminator::end) return error(lastLine_, textf("missing {{{{end}}}} for {}", what));
    auto t = std::make_unique<Template>();
    t->name = name;
    t->file = name_;
    t->root = std::move(body->first);
    defined_.push_back(std::move(t));
    return {};
  }

  Parsed<std::string> parseTemplateName(std::string_view context) {
    const Token& t = next();
    if (t.kind != TokenKind::string && t.kind != TokenKind::rawString) {
      return error(t.line, textf("unexpected \"{}\" in {} clause: want a quoted name", t.text, context));
    }
    return unquote(t);
  }

  // A block is a definition and a call in one: its body becomes a separate template, and the
  // returned node calls it by name.
  Parsed<CallNode> parseCall(int line, bool block) {
    CallNode call;
    call.line = line;
    auto name = parseTemplateName(block ? "block" : "template");
    if (!name) return std::unexpected(name.error());
    call.name = *name;
    if (peek().kind != TokenKind::rightDelim) {
      auto pipe = parsePipeline(false, false, TokenKind::rightDelim, block ? "block" : "template");
      if (!pipe) return std::unexpected(pipe.error());
      call.pipe = std::make_unique<Pipeline>(std::move(*pipe));
    } else {
      // Consumes the right delimiter, which parsePipeline() does in the other case. A `template`
      // without a value keeps a null pipe; a block must have one.
      next();
      if (block) return error(line, "missing value for block");
    }
    if (block) {
      // The value was parsed above in the enclosing scope. So `{{block "b" $x}}` may pass `$x`,
      // while the body reaches the value only as its dot or `$`.
      if (auto r = parseDefinitionBody(call.name, "block"); !r) return std::unexpected(r.error());
    }
    return call;
  }

  Parsed<BranchNode> parseBranch(BranchNode::Kind kind, int line) {
    // Indexed by BranchNode::Kind, so the order must match the enum.
    static constexpr std::string_view kNames[] = {"if", "with", "range"};
    const std::string_view name = kNames[static_cast<int>(kind)];
    BranchNode node;
    node.kind = kind;
    node.line = line;
    // Taken before the pipeline, so that a variable from the header, as in `{{with $x := .a}}`, is
    // visible in the body and in the else part and goes away after the branch.
    const std::size_t scopeMark = scope_.size();
    auto pipe = parsePipeline(true, kind == BranchNode::Kind::range, TokenKind::rightDelim, name);
    if (!pipe) return std::unexpected(pipe.error());
    node.pipe = std::move(*pipe);
    auto body = parseList(false);
    if (!body) return std::unexpected(body.error());
    node.body = std::move(body->first);
    if (body->second == Terminator::eof)
      return error(lastLine_, textf("unexpected EOF: missing {{{{end}}}} for {}", name));
    if (body->second == Terminator::else_) {
      const Token& t = peek();
      // Only the same keyword chains: `if` takes `{{else if}}` and `with` takes `{{else with}}`.
      // Other words after `else` fail at the expect() below.
      if (kind != BranchNode::Kind::range && t.kind == TokenKind::identifier && t.text == name) {
        // {{else if ...}}: a nested branch that shares our {{end}}
        const int nestedLine = next().line;
        // The inner call consumes the {{end}}. In `{{if .a}}1{{else if .b}}2{{else}}3{{end}}` this
        // node gets one nested branch as its else part, and the nested branch holds both 2 and 3.
        auto nested = parseBranch(kind, nestedLine);
        if (!nested) return std::unexpected(nested.error());
        node.otherwise.push_back(Node{std::move(*nested)});
      } else {
        if (auto r = expect(TokenKind::rightDelim, "else"); !r) return std::unexpected(r.error());
        auto other = parseList(false);
        if (!other) return std::unexpected(other.error());
        if (other->second != Terminator::end) return error(lastLine_, textf("expected {{{{end}}}} for {}", name));
        node.otherwise = std::move(other->first);
      }
    }
    scope_.resize(scopeMark);
    return node;
  }

  // pipeline: [decl :=] command ('|' command)*
  Parsed<Pipeline> parsePipeline(bool allowDecl, bool range, TokenKind close, std::string_view context) {
    Pipeline pipe;
    pipe.line = peek().line;
    std::vector<std::string_view> declared;
    // A variable with fields is left out, since only whole variables can be declared or assigned:
    // `{{$x.a := 1}}` goes on as an ordinary operand and then fails at the `:=`.
    if (allowDecl && peek().kind == TokenKind::variable && peek().text.find('.') == std::string_view::npos) {
      const Token& after = peek(1);
      // Two names are accepted only for range, as in `{{range $i, $v := .list}}`. Elsewhere the
      // comma is left for parseOperand() to reject.
      const bool pair = range && after.kind == TokenKind::comma && peek(2).kind == TokenKind::variable &&
                        peek(3).kind == TokenKind::declare;
      if (after.kind == TokenKind::declare || pair) {
        declared.push_back(next().text);
        if (pair) {
          next();
          declared.push_back(next().text);
        }
        next();
      } else if (after.kind == TokenKind::assign) {
        const Token& var = next();
        next();
        // Assignment writes to the slot of an existing variable, so an unknown name is an error
        // here rather than a new declaration.
        auto slot = lookupVariable(var.text, var.line);
        if (!slot) return std::unexpected(slot.error());
        pipe.declared.push_back(*slot);
        pipe.assigns = true;
      }
    }
    while (true) {
      auto command = parseCommand(close);
      if (!command) return std::unexpected(command.error());
      // `{{}}` and `{{.a | }}` both end up here, because parseCommand() returns an empty command
      // when it meets the closing token at once.
      if (command->operands.empty()) return error(pipe.line, textf("missing value for {}", context));
      pipe.commands.push_back(std::move(*command));
      const Token& t = next();
      if (t.kind == close) break;
      if (t.kind != TokenKind::pipe) return error(t.line, textf("unexpected \"{}\" in {}", t.text, context));
    }
    for (std::size_t i = 1; i < pipe.commands.size(); ++i) {
      // Only the first operand of each later stage is checked: `.a | printf "%d"` passes, `.a |
      // .b` does not.
      if (pipe.commands[i].operands.front().kind != Operand::Kind::function) {
        return error(pipe.line, "non-function in a pipeline stage after the first");
      }
    }
    // Declared names become visible after their initialiser.
    for (auto name : declared) {
      // The next free index becomes the slot: with only `$` in scope, `$i, $v :=` gets slots 1 and
      // 2. Declaring a name again takes a new slot that hides the old one, and slots freed at the
      // end of a list are handed out again.
      pipe.declared.push_back(static_cast<int>(scope_.size()));
      scope_.emplace_back(name);
    }
    return pipe;
  }

  // Collects operands up to the closing token or a pipe and leaves that token unread, so
  // parsePipeline() can tell whether another stage follows.
  Parsed<Command> parseCommand(TokenKind close) {
    Command command;
    command.line = peek().line;
    while (true) {
      const Token& t = peek();
      if (t.kind == close || t.kind == TokenKind::pipe) return command;
      // A right delimiter that is not the expected closing token means a parenthesis is still
      // open, as in `{{(len .a}}`.
      if (t.kind == TokenKind::end || t.kind == TokenKind::rightDelim) {
        return error(t.line, t.kind == TokenKind::end ? "unclosed action" : "unclosed left paren");
      }
      auto operand = parseOperand();
      if (!operand) return std::unexpected(operand.error());
      command.operands.push_back(std::move(*operand));
    }
  }

  Parsed<Operand> parseOperand() {
    const Token& t = next();
    Operand op;
    switch (t.kind) {
      case TokenKind::dot: op.kind = Operand::Kind::dot; break;
      case TokenKind::field:
        op.kind = Operand::Kind::dot;
        op.fields = splitFields(t.text);
        break;
      case TokenKind::variable: {
        std::string_view text = t.text;
        std::size_t dot = text.find('.');
        // `$x.a.b` becomes a lookup of `$x` followed by the steps a and b. Without a dot, npos
        // makes substr() take the whole text.
        auto slot = lookupVariable(text.substr(0, dot), t.line);
        if (!slot) return std::unexpected(slot.error());
        op.kind = Operand::Kind::variable;
        op.slot = *slot;
        if (dot != std::string_view::npos) op.fields = splitFields(text.substr(dot));
        break;
      }
      case TokenKind::string:
      case TokenKind::rawString: {
        auto text = unquote(t);
        if (!text) return std::unexpected(text.error());
        op.kind = Operand::Kind::literal;
        op.literal = Value(std::move(*text));
        break;
      }
      case TokenKind::number: {
        auto number = parseNumber(t);
        if (!number) return std::unexpected(number.error());
        op.kind = Operand::Kind::literal;
        op.literal = *number;
        break;
      }
      case TokenKind::leftParen: {
        // Recurses with the right parenthesis as the closing token. Declarations are off, so `($x
        // := 1)` is an error.
        auto inner = parsePipeline(false, false, TokenKind::rightParen, "parenthesized pipeline");
        if (!inner) return std::unexpected(inner.error());
        op.kind = Operand::Kind::pipeline;
        op.inner = std::make_unique<Pipeline>(std::move(*inner));
        break;
      }
      case TokenKind::identifier: {
        // The literal words are tested before resolveFunction(), so a user function named true,
        // false or nil cannot be reached from a template.
        if (t.text == "true" || t.text == "false") {
          op.kind = Operand::Kind::literal;
          op.literal = Value(t.text == "true");
          break;
        }
        if (t.text == "nil") {
          op.kind = Operand::Kind::literal;
          // op.literal keeps its default value; this flag is what marks the operand as nil.
          op.isNil = true;
          break;
        }
        if (isKeyword(t.text)) return error(t.line, textf("unexpected keyword \"{}\"", t.text));
        auto function = resolveFunction(t.text, t.line);
        if (!function) return std::unexpected(function.error());
        op.kind = Operand::Kind::function;
        op.function = std::move(*function);
        break;
      }
      default: return error(t.line, textf("unexpected \"{}\" in operand", t.text));
    }
    // (pipeline).a.b
    if (peek().kind == TokenKind::field && !peek().spaceBefore) {
      if (op.kind == Operand::Kind::literal || op.kind == Operand::Kind::function || !op.fields.empty()) {
        return error(t.line, textf("unexpected . after term \"{}\"", t.text));
      }
      op.fields = splitFields(next().text);
    }
    return op;
  }

  // Tries the layout name first, then the user's functions, then the builtins. An unknown name
  // fails here, at parse time, not when the template is rendered.
  Parsed<FunctionRef> resolveFunction(std::string_view name, int line) const {
    FunctionRef ref;
    ref.name = std::string(name);
    // Points into the settings' map, so the map and this entry must outlive the parsed templates.
    if (auto it = settings_.functions.find(name); it != settings_.functions.end()) ref.user = &it->second;
    // The layout name is accepted even when no user function is registered under it.
    if (name == settings_.layoutFunction) {
      ref.layout = true;
      return ref;
    }
    if (ref.user) return ref;
    for (const auto& [builtinName, builtin] : kBuiltins) {
      if (builtinName == name) {
        ref.builtin = builtin;
        return ref;
      }
    }
    return error(line, textf("function \"{}\" not defined", name));
  }

  Parsed<int> lookupVariable(std::string_view name, int line) const {
    // Searches from the newest name back, so an inner declaration hides an outer one with the same
    // name.
    for (std::size_t i = scope_.size(); i-- > 0;) {
      if (scope_[i] == name) return static_cast<int>(i);
    }
    return error(line, textf("undefined variable \"{}\"", name));
  }

  // Tries an integer first, then a double, and each attempt must use up the whole text. `42` and
  // `-0x10` give the integers 42 and -16, while `1.5` and `1e3` give doubles. A leading zero does
  // not mean octal: `010` is 10.
  static Parsed<Value> parseNumber(const Token& t) {
    std::string_view s = t.text;
    std::int64_t i = 0;
    // std::from_chars does not accept a leading plus, so it is cut off here.
    std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    bool negative = !digits.empty() && digits.front() == '-';
    std::string_view unsigned_ = negative ? digits.substr(1) : digits;
    int base = 10;
    // The sign has to be off before the prefix can be seen. At least one character must follow the
    // prefix, so a bare `0x` is not taken as hex and ends as bad syntax.
    if (unsigned_.size() > 2 && unsigned_[0] == '0' && (unsigned_[1] == 'x' || unsigned_[1] == 'X')) {
      base = 16;
      unsigned_.remove_prefix(2);
    }
    auto r = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), i, base);
    // A decimal integer too large for 64 bits fails this test and is read as a double below:
    // 9223372036854775808 loses its integer type instead of wrapping around.
    if (r.ec == std::errc() && r.ptr == unsigned_.data() + unsigned_.size()) return Value(negative ? -i : i);
    double d = 0;
    auto rd = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (rd.ec == std::errc() && rd.ptr == digits.data() + digits.size()) return Value(d);
    return error(t.line, textf("bad number syntax: \"{}\"", s));
  }

  static Parsed<std::string> unquote(const Token& t) {
    // The lexer emits string tokens only with both quotes present, so the text has at least two
    // characters to cut. Raw strings are returned as they stand, backslashes included.
    std::string_view s = t.text.substr(1, t.text.size() - 2);
    if (t.kind == TokenKind::rawString) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\') {
        out.push_back(s[i]);
        continue;
      }
      if (++i >= s.size()) return error(t.line, "bad escape in quoted string");
      switch (s[i]) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case '\'': out.push_back('\''); break;
        case 'x':
        case 'u': {
          const std::size_t n = s[i] == 'x' ? 2 : 4;
          unsigned code = 0;
          auto r = std::from_chars(s.data() + i + 1, s.data() + std::min(s.size(), i + 1 + n), code, 16);
          // Too few digits, or another character among them, stops from_chars early and the
          // pointer test catches it: `\x4g` fails.
          if (r.ec != std::errc() || r.ptr != s.data() + i + 1 + n) return error(t.line, "bad escape in quoted string");
          // Leaves i on the last digit; the loop's own increment moves past it.
          i += n;
          if (n == 2) {
            out.push_back(static_cast<char>(code));
          } else {
            base::appendUtf8(out, code);
          }
          break;
        }
        default: return error(t.line, textf("unknown escape \\{} in quoted string", s[i]));
      }
    }
    return out;
  }

  std::string name_;
  std::vector<Token> tokens_;
  // Held by reference, so the settings must stay alive while the parser runs.
  const ParseSettings& settings_;
  std::size_t pos_ = 0;
  // Line of the token consumed last, for errors noticed only after a list has ended.
  int lastLine_ = 1;
  // Visible names, outermost first. They are views of the source text.
  std::vector<std::string_view> scope_;
  std::vector<std::unique_ptr<Template>> defined_;
};

}  // namespace

// The templates copy their names, text and literals into strings of their own, so `text` need only
// live until this returns. The function map in `settings` must live on, because function
// references point into it.
base::Result<std::vector<std::unique_ptr<Template>>> parseFile(std::string_view name, std::string_view text,
                                                               const ParseSettings& settings) {
  auto tokens = lex(name, text, settings.leftDelim, settings.rightDelim);
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(name, std::move(*tokens), settings).run();
}

}  // namespace html::detail
