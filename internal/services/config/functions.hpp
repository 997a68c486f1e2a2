#pragma once
// The template functions every page may call.

#include "html/template_set.hpp"
#include "services/env/settings.hpp"

namespace config {

// now, noescape, gridsep, version, siteTitle, ga — and embed, which outside a
// layout render fails with "layout called unexpectedly.". version, siteTitle
// and ga ask `env` at each call; `env` must outlive the functions.
html::FunctionMap TemplateFunctions(const env::Settings& env);

// The year `now` shows at this moment (the server's local time).
int TemplateYear();

// True after every third element of a list of `length`, never after the last.
bool gridsep(std::int64_t index, std::int64_t length);

}  // namespace config
