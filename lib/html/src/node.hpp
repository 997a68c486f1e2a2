#pragma once
// The parse tree: what the parser builds, the escaping pass annotates and
// execution walks. Nothing else is shared between those stages.

#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "context.hpp"
#include "escaper.hpp"
#include "html/template_set.hpp"
#include "html/value.hpp"

namespace html::detail {

struct Pipeline;
struct Template;

enum class Builtin : std::uint8_t { none, and_, or_, not_, len, index, eq, ne, lt, le, gt, ge, printf, print };

// A function name resolved at parse time.
struct FunctionRef {
  std::string name;
  Builtin builtin = Builtin::none;
  const Function* user = nullptr;  // owned by the set's FunctionMap
  bool layout = false;             // the layout function: inserts the page
};

// One .name step. Remembers which field of a record it found last, so a
// template that reads the same field of many records (a range over a list)
// looks each name up once. The memo is one atomic pointer, checked against
// the record type before use, so concurrent renders may share it.
struct FieldName {
  std::string name;
  mutable std::atomic<const RecordField*> lastHit{nullptr};

  explicit FieldName(std::string n) : name(std::move(n)) {}
  FieldName(FieldName&& other) noexcept : name(std::move(other.name)), lastHit(other.lastHit.load()) {}

  const RecordField* find(const RecordType& type) const {
    const RecordField* hit = lastHit.load(std::memory_order_relaxed);
    if (hit >= type.fields.data() && hit < type.fields.data() + type.fields.size()) return hit;
    hit = type.find(name);
    if (hit) lastHit.store(hit, std::memory_order_relaxed);
    return hit;
  }
};

struct Operand {
  enum class Kind : std::uint8_t { dot, variable, literal, function, pipeline };
  Kind kind = Kind::dot;
  int slot = 0;                     // variable: index in the template's frame
  Value literal;                    // literal
  FunctionRef function;             // function
  std::unique_ptr<Pipeline> inner;  // pipeline: parenthesised
  std::vector<FieldName> fields;    // then .a.b on the result
  bool isNil = false;
};

struct Command {
  std::vector<Operand> operands;
  int line = 0;
};

struct Pipeline {
  int line = 0;
  std::vector<int> declared;  // slots declared (:=) or assigned (=)
  bool assigns = false;
  std::vector<Command> commands;
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
  int line = 0;
};

struct ActionNode {
  Pipeline pipe;
  Escaping escaping;  // set by the escaping pass
  int line = 0;
};

// if / with / range
struct BranchNode {
  enum class Kind : std::uint8_t { if_, with, range };
  Kind kind = Kind::if_;
  Pipeline pipe;
  NodeList body;
  NodeList otherwise;
  int line = 0;
};

struct CallNode {
  std::string name;
  std::unique_ptr<Pipeline> pipe;    // null: the callee's dot is nothing
  const Template* callee = nullptr;  // set by the escaping pass
  int line = 0;
};

struct Node {
  std::variant<TextNode, ActionNode, BranchNode, CallNode> value;
};

struct Template {
  enum class Status : std::uint8_t { parsed, escaping, escaped, failed };
  std::string name;
  std::string file;  // the parse() name it came from, for messages
  NodeList root;
  Status status = Status::parsed;
  Context end;             // the context after the template, from text
  bool endsInText = true;  // false: only callable, not renderable
  std::string error;       // why it failed to escape
};

}  // namespace html::detail
