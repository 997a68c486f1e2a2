#pragma once
// TemplateSet: a named collection of HTML templates, parsed once, escaped for
// their HTML context once, then rendered any number of times.
//
// Life cycle: construct with the delimiters and the functions; parse() each
// file; finalize() once every file is in, which resolves template calls and
// escapes every template for the HTML context of each of its actions. A
// template that cannot be escaped is reported by finalize() and can never be
// rendered; the others stay usable. Templates parsed before a failing parse()
// stay in the set. Rendering a template that was not finalized fails.
//
// Thread safety: parse() and finalize() need exclusive access. After that the
// set is only read: render() and renderInLayout() may run on any number of
// threads at once; all execution state lives in the call.
//
// Output: every render appends to the caller's buffer. On failure the buffer
// holds an unspecified part of the page; the caller must discard it.
//
// Errors read "template: <template>:<line>: <what>".

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/value.hpp"
#include "html/view_data.hpp"

namespace html {

// A template function receives its evaluated arguments (valid only during the
// call) and returns a value or an error. It checks its own argument count and
// kinds. Functions run on the render's thread and must be thread-safe.
using Function = std::function<base::Result<Value>(std::span<const Value> args)>;
using FunctionMap = std::map<std::string, Function, std::less<>>;

// Template calls deeper than this fail, so runaway recursion ends in an error
// rather than a blown stack.
inline constexpr int kMaxTemplateDepth = 200;

class TemplateSet {
 public:
  // `layoutFunction` names the function through which a layout inserts its
  // page during renderInLayout(); outside such a render, calling it calls the
  // function of that name in `functions` (an error if there is none).
  TemplateSet(std::string_view leftDelim, std::string_view rightDelim, FunctionMap functions,
              std::string layoutFunction = "embed");
  ~TemplateSet();
  TemplateSet(TemplateSet&&) noexcept;
  TemplateSet& operator=(TemplateSet&&) noexcept;

  // Parses one file under `name`; its defines and blocks join the set (a
  // later definition of a name replaces the earlier one). On a syntax error
  // nothing of this file joins the set.
  base::Status parse(std::string_view name, std::string_view text);

  // Escapes every template not escaped yet. Returns the first failure; the
  // failing templates are marked unusable, the others stay renderable.
  base::Status finalize();

  bool has(std::string_view name) const;

  base::Status render(std::string& out, std::string_view name, const ViewData& data) const;
  base::Status render(std::string& out, std::string_view name, const Value& data) const;

  // Executes `layout` with `data`; where the layout calls the layout function
  // the page template is executed with the same data into the same output.
  base::Status renderInLayout(std::string& out, std::string_view layout, std::string_view page,
                              const ViewData& data) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace html
