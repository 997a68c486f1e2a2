/*
 * Implements the functions built into templates: comparison, length, indexing, printing and
 * printf-style formatting. callBuiltin receives arguments that are already evaluated, checks their
 * number or leaves that to a helper, and returns a value or an error without position, which the
 * caller completes. Comparisons all go through compare(). Formatting goes from formatPrintf, which
 * parses a directive, to formatOne, which converts one argument, and then to pad, which applies
 * the width.
 */
#include "funcs.hpp"

#include <cmath>
#include <cstdio>

#include "base/ascii.hpp"
#include "textf.hpp"

namespace html::detail {
namespace {

std::unexpected<base::Error> wrongArgs(std::string_view name, std::size_t want, std::size_t got) {
  return base::fail(textf("wrong number of args for {}: want {} got {}", name, want, got));
}

bool isNumber(const Value& v) { return v.kind() == Value::Kind::integer || v.kind() == Value::Kind::real; }
// Expects an integer or a real, so callers test isNumber first.
double toReal(const Value& v) { return v.kind() == Value::Kind::integer ? static_cast<double>(v.asInt()) : v.asReal(); }

// -1, 0, 1; or an error when the values cannot be ordered.
base::Result<int> compare(const Value& a, const Value& b, bool orderedOnly) {
  if (isNumber(a) && isNumber(b)) {
    // Two integers are compared as integers, since a double can't tell large ones apart:
    // 9007199254740993 and 9007199254740992 convert to the same double.
    if (a.kind() == Value::Kind::integer && b.kind() == Value::Kind::integer) {
      return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
    }
    const double x = toReal(a), y = toReal(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.isText() && b.isText()) {
    // Text is ordered by bytes, not by a language's rules, so "Z" comes before "a". The result may
    // have any size and is reduced to its sign.
    const int c = a.asText().compare(b.asText());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // These kinds have equality but no order. Here 1 means only "different", which is why the order
  // functions pass orderedOnly and skip this part. Nothing equals only nothing, and comparing it
  // with another kind is no error.
  if (!orderedOnly) {
    if (a.isNothing() || b.isNothing()) return a.isNothing() && b.isNothing() ? 0 : 1;
    if (a.kind() == Value::Kind::boolean && b.kind() == Value::Kind::boolean) return a.asBool() == b.asBool() ? 0 : 1;
    if (a.kind() == Value::Kind::dateTime && b.kind() == Value::Kind::dateTime) {
      return a.asDateTime() == b.asDateTime() ? 0 : 1;
    }
  }
  // For `lt`, two booleans give the first message, and an integer with a text gives the second.
  if (a.kind() == b.kind() && (orderedOnly || a.kind() == Value::Kind::boolean)) {
    return base::fail(textf("invalid type for comparison: {}", a.kindName()));
  }
  return base::fail(textf("incompatible types for comparison: {} and {}", a.kindName(), b.kindName()));
}

base::Result<Value> equal(std::span<const Value> args) {
  if (args.size() < 2) return base::fail(textf("wrong number of args for eq: want at least 2 got {}", args.size()));
  // The first argument is compared with the others in turn, and any match is enough: `eq 3 1 3` is
  // true. A match ends the loop, so later arguments of an incompatible type go unnoticed, while
  // one before the match is an error.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto c = compare(args[0], args[i], false);
    if (!c) return std::unexpected(c.error());
    if (*c == 0) return Value(true);
  }
  return Value(false);
}

// `accept` turns the sign from compare() into the answer: for `le 2 2` the sign is 0, and c <= 0
// makes it true.
base::Result<Value> order(std::string_view name, std::span<const Value> args, bool (*accept)(int)) {
  if (args.size() != 2) return wrongArgs(name, 2, args.size());
  auto c = compare(args[0], args[1], true);
  if (!c) return std::unexpected(c.error());
  return Value(accept(*c));
}

base::Result<Value> length(std::span<const Value> args) {
  if (args.size() != 1) return wrongArgs("len", 1, args.size());
  const Value& v = args[0];
  // The length of text is in bytes, so a two-byte UTF-8 letter counts as 2.
  if (v.isText()) return Value(static_cast<std::int64_t>(v.asText().size()));
  if (v.kind() == Value::Kind::list || v.kind() == Value::Kind::map) return Value(static_cast<std::int64_t>(v.size()));
  return base::fail(textf("len of type {}", v.kindName()));
}

base::Result<Value> index(std::span<const Value> args) {
  if (args.empty()) return base::fail("wrong number of args for index: want at least 1 got 0");
  // Each key is applied to the result of the one before: `index m "a" 0` looks up "a" in m and
  // then takes element 0. Without keys the value itself comes back.
  Value current = args[0];
  for (const Value& key : args.subspan(1)) {
    switch (current.kind()) {
      case Value::Kind::list:
      case Value::Kind::text:
      case Value::Kind::trusted: {
        if (key.kind() != Value::Kind::integer)
          return base::fail(textf("cannot index {} with {}", current.kindName(), key.kindName()));
        const std::size_t n = current.isText() ? current.asText().size() : current.size();
        // The sign is tested first, because the cast to an unsigned type would turn a negative
        // index into a huge one.
        if (key.asInt() < 0 || static_cast<std::size_t>(key.asInt()) >= n) {
          return base::fail(textf("index out of range: {}", key.asInt()));
        }
        const auto i = static_cast<std::size_t>(key.asInt());
        // Indexing text gives the byte as an integer, so "A" at 0 gives 65. The unsigned cast
        // keeps bytes above 127 from turning negative.
        current = current.isText() ? Value(static_cast<std::int64_t>(static_cast<unsigned char>(current.asText()[i])))
                                   : current.at(i);
        break;
      }
      case Value::Kind::map: {
        Value found;
        // A missing key gives nothing rather than an error, but a further key applied to that
        // nothing fails in the default case.
        current = current.find(key, found) ? std::move(found) : Value();
        break;
      }
      default: return base::fail(textf("can't index item of type {}", current.kindName()));
    }
  }
  return current;
}

base::Result<Value> print(std::span<const Value> args) {
  // Arguments 1, 2 and "a" print as "1 2a": the space appears only between the two numbers.
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Like joining words: a space between operands when neither is text.
    if (i > 0 && !args[i].isText() && !args[i - 1].isText()) out.push_back(' ');
    args[i].print(out);
  }
  return Value(std::move(out));
}

std::string hexByte(unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[b >> 4], kHex[b & 15]};
}

// The whole output, however long: "%.200f" or a large "%f" value runs past
// any fixed buffer.
template <class... A>
std::string printfC(const char* format, A... args) {
  // The first call only measures. The second writes n characters plus the closing null, for which
  // std::string keeps room behind its last character. An error and an empty result both return
  // empty text.
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

struct Directive {
  bool left = false, plus = false, zero = false, space = false;
  // -1 stands for "not given". A missing width then pads nothing, and a missing precision is told
  // apart from an explicit 0.
  int width = -1, precision = -1;
};

void pad(std::string_view piece, const Directive& directive, bool numeric, std::string& out) {
  // The width counts bytes. A piece that is already wide enough is kept whole, not cut.
  const int fill = directive.width - static_cast<int>(piece.size());
  if (fill <= 0) {
    out += piece;
    return;
  }
  if (directive.left) {
    out += piece;
    out.append(fill, ' ');
  } else if (directive.zero && numeric) {
    std::size_t sign = !piece.empty() && (piece[0] == '-' || piece[0] == '+') ? 1 : 0;
    out += piece.substr(0, sign);
    out.append(fill, '0');
    out += piece.substr(sign);
  } else {
    out.append(fill, ' ');
    out += piece;
  }
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Without the unsigned cast, bytes above 127 would count as control characters where char
        // is signed. With it, UTF-8 text passes unchanged, and a byte of value 1 becomes \x01.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\x";
          out += hexByte(static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string formatOne(char verb, const Directive& directive, const Value& v, bool& numeric) {
  numeric = false;
  // An argument that doesn't fit the verb is shown in the output with its kind and value, so
  // formatting goes on.
  const auto bad = [&] { return textf("%!{}({}={})", verb, v.kindName(), v.toString()); };
  switch (verb) {
    case 's':
    case 'v': {
      std::string s = v.toString();
      // Precision shortens text for %s only, counted in bytes: "%.2s" makes "ab" of "abc".
      if (verb == 's' && directive.precision >= 0 && static_cast<std::size_t>(directive.precision) < s.size())
        s.resize(directive.precision);
      return s;
    }
    case 'q': return quote(v.toString());
    case 't': return v.kind() == Value::Kind::boolean ? v.toString() : bad();
    case 'c':
      if (v.kind() != Value::Kind::integer) return bad();
      return std::string(1, static_cast<char>(v.asInt()));
    case 'd':
      if (v.kind() != Value::Kind::integer) return bad();
      numeric = true;
      // A plus flag wins over a space flag; a negative number brings its own minus sign from
      // to_string.
      return (directive.plus && v.asInt() >= 0    ? "+"
              : directive.space && v.asInt() >= 0 ? " "
                                                  : "") +
             std::to_string(v.asInt());
    case 'x':
    case 'X': {
      std::string s;
      if (v.kind() == Value::Kind::integer) {
        numeric = true;
        const std::int64_t i = v.asInt();
        // The negation is done in unsigned arithmetic, because the smallest 64-bit integer has no
        // positive counterpart. So -255 is formatted as "ff" and then gets its sign back: "-ff".
        s = printfC("%llx", static_cast<unsigned long long>(i < 0 ? -static_cast<std::uint64_t>(i) : i));
        if (i < 0) s.insert(0, "-");
      } else if (v.isText()) {
        // Text is written as two digits per byte: "Az" becomes "417a".
        for (char c : v.asText()) s += hexByte(static_cast<unsigned char>(c));
      } else {
        return bad();
      }
      if (verb == 'X') {
        s = base::ascii::upper(s);
      }
      return s;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'g': {
      if (!isNumber(v)) return bad();
      numeric = true;
      const double d = toReal(v);
      const int p = directive.precision;
      std::string s;
      if (verb == 'e') {
        s = printfC("%.*e", p < 0 ? 6 : p, d);
      } else if (verb == 'g') {
        // Without a precision, %g prints the number as the value itself would print.
        s = p < 0 ? Value(d).toString() : printfC("%.*g", p, d);
      } else {
        s = printfC("%.*f", p < 0 ? 6 : p, d);
      }
      if (directive.plus && d >= 0) s.insert(0, "+");
      return s;
    }
    default: return textf("%!{}(bad verb)", verb);
  }
}

}  // namespace

// Expands directives of the form % flags width .precision verb. For "%-6.2f|" and 3.14159, the
// flag sets left, the width is 6 and the precision 2; formatOne gives "3.14" and pad adds two
// spaces before the "|". Mistakes in the format are reported inside the text, as there is no error
// result.
std::string formatPrintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Directive directive;
    // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so in "%05d"
    // the width starts at the 5.
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-') directive.left = true;
      else if (f == '+') directive.plus = true;
      else if (f == '0') directive.zero = true;
      else if (f == ' ') directive.space = true;
      else break;
    }
    // Reads digits and leaves i on the first character after them. Without digits it returns 0, so
    // "%.f" means precision 0.
    auto number = [&] {
      int n = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') n = n * 10 + (format[i++] - '0');
      return n;
    };
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') directive.width = number();
    if (i < format.size() && format[i] == '.') {
      ++i;
      directive.precision = number();
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    // A directive without an argument leaves a marker, and the rest of the format is still
    // processed.
    if (next >= args.size()) {
      out += textf("%!{}(MISSING)", verb);
      continue;
    }
    bool numeric = false;
    // Each verb except %% uses up one argument, even an unknown verb, so the following directives
    // stay matched to theirs.
    const std::string piece = formatOne(verb, directive, args[next++], numeric);
    pad(piece, directive, numeric, out);
  }
  // Arguments left over are listed at the end with kind and value instead of being dropped.
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += textf("{}={}", args[k].kindName(), args[k].toString());
    }
    out += ")";
  }
  return out;
}

base::Result<Value> callBuiltin(Builtin builtin, std::span<const Value> args) {
  switch (builtin) {
    case Builtin::not_:
      if (args.size() != 1) return wrongArgs("not", 1, args.size());
      return Value(!args[0].truth());
    case Builtin::len: return length(args);
    case Builtin::index: return index(args);
    case Builtin::eq: return equal(args);
    // Unlike eq, which takes two or more, ne takes exactly two and negates what equal() says; its
    // errors pass through.
    case Builtin::ne: {
      if (args.size() != 2) return wrongArgs("ne", 2, args.size());
      auto e = equal(args);
      if (!e) return e;
      return Value(!e->asBool());
    }
    case Builtin::lt: return order("lt", args, [](int c) { return c < 0; });
    case Builtin::le: return order("le", args, [](int c) { return c <= 0; });
    case Builtin::gt: return order("gt", args, [](int c) { return c > 0; });
    case Builtin::ge: return order("ge", args, [](int c) { return c >= 0; });
    case Builtin::printf:
      if (args.empty() || !args[0].isText()) return base::fail("printf needs a format text as its first argument");
      return Value(formatPrintf(args[0].asText(), args.subspan(1)));
    case Builtin::print: return print(args);
    // The executor handles these two itself, as they may stop before evaluating all arguments.
    // Reaching this point with them, or with no built-in at all, is an error.
    case Builtin::and_:
    case Builtin::or_:
    case Builtin::none: break;
  }
  return base::fail("not a built-in function");
}

}  // namespace html::detail
