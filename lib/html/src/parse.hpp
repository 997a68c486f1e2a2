#pragma once
// Recursive-descent parser: tokens of one file in, templates out (the file's
// own template first, then its defines and blocks). Function names and
// variables are resolved here, so an unknown name is a load error.

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "html/template_set.hpp"
#include "node.hpp"

namespace html::detail {

struct ParseSettings {
  std::string_view leftDelim;
  std::string_view rightDelim;
  const FunctionMap& functions;
  std::string_view layoutFunction;
};

base::Result<std::vector<std::unique_ptr<Template>>> parseFile(std::string_view name, std::string_view text,
                                                               const ParseSettings& settings);

}  // namespace html::detail
