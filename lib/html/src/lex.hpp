#pragma once
// The lexer cuts a template's source into text and the tokens of its actions.
// Trim markers are applied here: "{{- " eats the white space before the
// action, " -}}" the white space after it. Comments vanish.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace html::detail {

enum class TokenKind {
  text,
  leftDelim,
  rightDelim,
  identifier,  // function names, keywords, true/false/nil
  field,       // .Name or .a.b
  variable,    // $ or $x or $x.a.b
  dot,
  string,     // quoted, escapes still in the text
  rawString,  // `...`, quotes included
  number,
  leftParen,
  rightParen,
  pipe,
  declare,  // :=
  assign,   // =
  comma,
  end,
};

struct Token {
  TokenKind kind;
  std::string_view text;
  int line;
  bool spaceBefore;  // white space separates it from the previous token
};

// `name` is only used in error messages.
base::Result<std::vector<Token>> lex(std::string_view name, std::string_view source, std::string_view leftDelim,
                                     std::string_view rightDelim);

}  // namespace html::detail
