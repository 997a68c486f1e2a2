/*
 * Renders a template by walking its node tree and appending to one output string. visit() picks
 * the code for each node; pipeline() and commands() evaluate through command() and operand(),
 * which turn to call() for functions and fields() for names after a dot. Variables share one
 * stack, vars_, in which base_ marks the running template's first slot, so scopes have to cut the
 * stack back to the size they found. Errors travel up as results, and the first one ends the
 * render.
 */
#include "exec.hpp"

#include <array>
#include "textf.hpp"

#include "funcs.hpp"

namespace html::detail {
namespace {

// Arguments of one call; the common short calls need no heap.
class Arguments {
 public:
  void push(Value v) {
    // Six values fit inline. The seventh finds heap_ empty and copies the six across first, so
    // that view() can still hand out one contiguous span of all seven.
    if (count_ < inline_.size()) {
      inline_[count_++] = std::move(v);
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(std::move(v));
    ++count_;
  }
  // Take the view after the last push: a further push may reallocate heap_ or switch from the
  // inline array to it.
  std::span<const Value> view() const {
    if (count_ <= inline_.size()) return {inline_.data(), count_};
    return heap_;
  }

 private:
  std::array<Value, 6> inline_;
  std::vector<Value> heap_;
  std::size_t count_ = 0;
};

class Executor {
 public:
  Executor(std::string& out, const Value& data, const Template* page) : out_(out), data_(data), page_(page) {}

  // Slot 0 of a template holds the value it was started with; here that is the page data, in
  // callTemplate the callee's dot.
  base::Status run(const Template& t) {
    current_ = &t;
    vars_.reserve(16);
    vars_.push_back(data_);
    return list(t.root, data_);
  }

 private:
  std::unexpected<base::Error> fail(int line, std::string_view what) const {
    return base::fail(textf("template: {}:{}: executing \"{}\": {}", current_->file, line, current_->name, what));
  }

  // Most lists declare no variable: skip the out-of-line resize then.
  void truncateVars(std::size_t mark) {
    if (vars_.size() != mark) vars_.resize(mark);
  }

  // Variables declared in the list end with it, so the stack returns to `mark`. A failed node
  // returns without that step, which is harmless because the failure ends the render.
  base::Status list(const NodeList& nodes, const Value& dot) {
    const std::size_t mark = vars_.size();
    for (const Node& n : nodes) {
      auto status = std::visit([&](const auto& node) { return visit(node, dot); }, n.value);
      if (!status) return status;
    }
    truncateVars(mark);
    return {};
  }

  base::Status visit(const TextNode& n, const Value&) {
    out_ += n.text;
    return {};
  }

  base::Status visit(const ActionNode& n, const Value& dot) {
    auto v = pipeline(n.pipe, dot);
    if (!v) return std::unexpected(v.error());
    // A pipeline that declares or assigns variables prints nothing; its value has already been
    // stored by pipeline().
    if (n.pipe.declared.empty()) writeEscaped(n.escaping, *v, out_, scratch_);
    return {};
  }

  base::Status visit(const BranchNode& n, const Value& dot) {
    if (n.kind == BranchNode::Kind::range) return range(n, dot);
    // The mark is taken before the condition runs, so a variable declared in the condition is
    // visible in both branches and gone afterwards.
    const std::size_t mark = vars_.size();
    auto v = pipeline(n.pipe, dot);
    if (!v) return std::unexpected(v.error());
    base::Status status;
    if (v->truth()) {
      // Only the body of `with` gets the value as its dot; its other branch keeps the outer dot.
      status = list(n.body, n.kind == BranchNode::Kind::with ? *v : dot);
    } else {
      status = list(n.otherwise, dot);
    }
    truncateVars(mark);
    return status;
  }

  base::Status range(const BranchNode& n, const Value& dot) {
    const std::size_t mark = vars_.size();
    // This calls commands() and not pipeline(), because the declared variables receive the key and
    // element of each round, not the whole collection.
    auto v = commands(n.pipe, dot);
    if (!v) return std::unexpected(v.error());
    const std::size_t declared = n.pipe.declared.size();
    // The loop variables get their slots before the body runs. What the body declares is pushed
    // above them, and list() cuts the stack back to mark + declared after each round.
    vars_.resize(mark + declared);
    auto iteration = [&](Value key, const Value& element) {
      if (declared == 2) {
        vars_[mark] = std::move(key);
        vars_[mark + 1] = element;
      } else if (declared == 1) {
        // A single variable takes the element; the key is stored only when two are declared.
        vars_[mark] = element;
      }
      return list(n.body, element);
    };
    base::Status status;
    std::size_t count = 0;
    switch (v->kind()) {
      case Value::Kind::list: {
        count = v->size();
        for (std::size_t i = 0; i < count && status; ++i) status = iteration(Value(i), v->at(i, true));
        break;
      }
      case Value::Kind::map: {
        auto entries = v->entries(true);
        count = entries.size();
        for (std::size_t i = 0; i < count && status; ++i) status = iteration(entries[i].first, entries[i].second);
        break;
      }
      case Value::Kind::integer: {
        // An integer n counts from 0, with key and element equal: 3 gives 0, 1, 2. Zero or a
        // negative number gives no rounds and so runs the other branch.
        count = v->asInt() > 0 ? static_cast<std::size_t>(v->asInt()) : 0;
        for (std::size_t i = 0; i < count && status; ++i) status = iteration(Value(i), Value(i));
        break;
      }
      case Value::Kind::nothing: break;
      default: return fail(n.line, textf("range can't iterate over {}", v->kindName()));
    }
    // The other branch runs when there was nothing to iterate over, not when the loop stopped on
    // an error.
    if (status && count == 0) status = list(n.otherwise, dot);
    truncateVars(mark);
    return status;
  }

  base::Status visit(const CallNode& n, const Value& dot) {
    // A call without a pipeline hands the callee a dot of kind nothing.
    Value calleeDot;
    if (n.pipe) {
      auto v = pipeline(*n.pipe, dot);
      if (!v) return std::unexpected(v.error());
      calleeDot = std::move(*v);
    }
    return callTemplate(*n.callee, calleeDot, n.line);
  }

  base::Status callTemplate(const Template& t, const Value& dot, int line) {
    // The check comes before current_ changes, so the error names the calling template. Recursion
    // without an end stops here instead of exhausting the stack; an inserted page counts as a
    // level too.
    if (depth_ >= kMaxTemplateDepth) {
      return fail(line, textf("exceeded maximum template depth ({})", kMaxTemplateDepth));
    }
    const std::size_t savedBase = base_;
    const Template* savedCurrent = current_;
    // Slots are counted from base_, so the callee can't reach its caller's variables. If the
    // caller holds 3 variables, base_ becomes 3 and the callee's slot 0 is vars_[3], its dot.
    base_ = vars_.size();
    vars_.push_back(dot);
    current_ = &t;
    ++depth_;
    base::Status status = list(t.root, dot);
    --depth_;
    // The state is restored on failure as well. The error text was already built by then, with the
    // callee's name in it.
    vars_.resize(base_);
    base_ = savedBase;
    current_ = savedCurrent;
    return status;
  }

  // The pipeline's value, after storing it in the variables it declares.
  base::Result<Value> pipeline(const Pipeline& p, const Value& dot) {
    auto v = commands(p, dot);
    if (!v) return v;
    for (int slot : p.declared) {
      if (p.assigns) {
        // An assignment overwrites an existing slot and lasts beyond the current list, while a
        // declaration grows the stack and ends with its scope.
        vars_[base_ + slot] = *v;
      } else {
        vars_.push_back(*v);
      }
    }
    return v;
  }

  base::Result<Value> commands(const Pipeline& p, const Value& dot) {
    base::Result<Value> v = command(p.commands.front(), dot, nullptr);
    for (std::size_t i = 1; i < p.commands.size() && v; ++i) {
      // The previous result moves into its own variable because `v` is overwritten by the command
      // that reads it.
      Value piped = std::move(*v);
      v = command(p.commands[i], dot, &piped);
    }
    return v;
  }

  base::Result<Value> command(const Command& c, const Value& dot, const Value* piped) {
    const Operand& head = c.operands.front();
    if (head.kind == Operand::Kind::function) {
      return call(head.function, std::span(c.operands).subspan(1), dot, piped, c.line);
    }
    // Only a function can take arguments or a piped value. A lone field, variable or literal is
    // its own result.
    if (c.operands.size() > 1 || piped) return fail(c.line, "can't give argument to a non-function");
    if (head.isNil) return fail(c.line, "nil is not a command");
    return operand(head, dot, c.line);
  }

  base::Result<Value> operand(const Operand& op, const Value& dot, int line) {
    switch (op.kind) {
      case Operand::Kind::dot: return fields(dot, op.fields, line);
      // The slot is relative to the running template, hence base_.
      case Operand::Kind::variable: return fields(vars_[base_ + op.slot], op.fields, line);
      case Operand::Kind::literal: return ValueAccess::borrowed(op.literal);  // the tree outlives the render
      case Operand::Kind::function: return call(op.function, {}, dot, nullptr, line);
      case Operand::Kind::pipeline: {
        // A pipeline in parentheses is evaluated for its value alone; commands() stores no
        // variables.
        auto v = commands(*op.inner, dot);
        if (!v || op.fields.empty()) return v;
        return fields(*v, op.fields, line);
      }
    }
    return Value();
  }

  base::Result<Value> fields(const Value& start, const std::vector<FieldName>& names, int line) {
    if (names.empty()) return start;
    Value current;
    const Value* from = &start;
    for (const FieldName& field : names) {
      const std::string& name = field.name;
      // The result is built apart from `current`, since `from` points at `current` from the second
      // name on and is still being read.
      Value next;
      switch (from->kind()) {
        case Value::Kind::map:
          // A missing key reads as nothing, like an absent optional value.
          from->find(ValueAccess::textView(name, nullptr), next, true);
          // The result of find is not checked: `next` stays nothing for a missing key. A further
          // name then fails, so with no `a` in the map, `.a` reads as nothing but `.a.b` is an
          // error.
          break;
        case Value::Kind::record: {
          const RecordField* f = field.find(from->recordType());
          if (!f) return fail(line, textf("can't evaluate field {} in type {}", name, from->recordType().name));
          next = f->get(from->recordObject(), nullptr);
          break;
        }
        case Value::Kind::dateTime:
          if (!from->field(name, next, true)) {
            return fail(line, textf("can't evaluate field {} in type date-time", name));
          }
          break;
        case Value::Kind::nothing: return fail(line, textf("nil pointer evaluating field {}", name));
        default: return fail(line, textf("can't evaluate field {} in type {}", name, from->kindName()));
      }
      current = std::move(next);
      from = &current;
    }
    return current;
  }

  base::Result<Value> call(const FunctionRef& f, std::span<const Operand> args, const Value& dot, const Value* piped,
                           int line) {
    // These two must branch off before the arguments are evaluated, because they may leave some of
    // them unevaluated.
    if (f.builtin == Builtin::and_ || f.builtin == Builtin::or_) return logical(f, args, dot, piped, line);
    if (f.layout && page_) return insertPage(f, args, piped, line);
    Arguments values;
    for (const Operand& a : args) {
      if (a.isNil) {
        values.push(Value());
        continue;
      }
      auto v = operand(a, dot, line);
      if (!v) return v;
      values.push(std::move(*v));
    }
    // A piped value becomes the last argument: `x | f a` calls f with a, then x.
    if (piped) values.push(*piped);
    base::Result<Value> result;
    if (f.user) {
      result = (*f.user)(values.view());
    } else if (f.layout) {
      return fail(line, textf("{} called outside a layout render", f.name));
    } else {
      result = callBuiltin(f.builtin, values.view());
    }
    if (!result) return fail(line, textf("error calling {}: {}", f.name, result.error().message));
    // Everything the render reads is borrowed: what a function made must
    // live until the render ends.
    if (ValueAccess::ownsStorage(*result)) {
      keepAlive_.push_back(*result);
      return ValueAccess::borrowed(*result);
    }
    return result;
  }

  base::Result<Value> insertPage(const FunctionRef& f, std::span<const Operand> args, const Value* piped, int line) {
    if (!args.empty() || piped) return fail(line, textf("wrong number of args for {}: want 0", f.name));
    // The page is rendered with the render's own data, whatever the dot is at the point of
    // insertion. With page_ null, a layout call inside the page skips this method, so the page
    // can't insert itself; page_ is put back for the rest of the layout.
    const Template* page = page_;
    page_ = nullptr;  // the page itself has no page to insert
    auto status = callTemplate(*page, data_, line);
    page_ = page;
    if (!status) return std::unexpected(status.error());
    // The page has gone straight to out_, escaped by its own actions. Returning nothing leaves no
    // text for an HTML action to add.
    return Value();
  }

  // `and` stops at the first false argument, `or` at the first true one.
  base::Result<Value> logical(const FunctionRef& f, std::span<const Operand> args, const Value& dot, const Value* piped,
                              int line) {
    // A piped value counts as the last argument and is tested after the others.
    const std::size_t n = args.size() + (piped ? 1 : 0);
    if (n == 0) return fail(line, textf("wrong number of args for {}: want at least 1 got 0", f.name));
    const bool stopOn = f.builtin == Builtin::or_;
    Value v;
    for (std::size_t i = 0; i < n; ++i) {
      if (i < args.size()) {
        auto r = args[i].isNil ? base::Result<Value>(Value()) : operand(args[i], dot, line);
        if (!r) return r;
        v = std::move(*r);
      } else {
        v = *piped;
      }
      // The result is the deciding argument itself, not a boolean: `or "" "a"` gives "a". If none
      // decides, the last one is returned.
      if (v.truth() == stopOn) return v;
    }
    return v;
  }

  std::string& out_;
  const Value& data_;
  const Template* page_;
  const Template* current_ = nullptr;
  std::vector<Value> vars_;
  std::size_t base_ = 0;
  int depth_ = 0;
  std::string scratch_;
  std::vector<Value> keepAlive_;
};

}  // namespace

// Each call builds a fresh Executor, so no variables, depth or kept results pass from one render
// to the next. `data` is held by reference and must outlive the call.
base::Status execute(const Template& t, const Value& data, const Template* page, std::string& out) {
  return Executor(out, data, page).run(t);
}

}  // namespace html::detail
