#pragma once
// The escaping pass: walks a template's tree from the start of an HTML
// document, follows the context through its text, and decides the escaping
// of every action from the context before it. Templates called with
// {{template}} are escaped in turn. Runs once, at load.

#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "node.hpp"

namespace html::detail {

using TemplateLookup = std::function<Template*(std::string_view name)>;

// On failure the template is marked failed (with the message) and must never
// be executed; templates it calls keep their own status.
base::Status escapeTemplate(Template& t, const TemplateLookup& lookup);

}  // namespace html::detail
