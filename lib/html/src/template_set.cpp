/*
 * Keeps a set of named templates that must go through a fixed order of calls: parse, then
 * finalize, then a render method. Parsing stores what parseFile returns and indexes it by name,
 * finalizing runs escapeTemplate over the indexed templates, and rendering looks a template up and
 * hands it to detail::execute. The lookup turns a template that is not ready into an error, so
 * rendering too early gives a message instead of output.
 */
#include "html/template_set.hpp"

#include "textf.hpp"

#include "escape.hpp"
#include "exec.hpp"
#include "parse.hpp"

namespace html {

struct TemplateSet::Impl {
  std::string leftDelim;
  std::string rightDelim;
  std::string layoutFunction;
  FunctionMap functions;
  // Every template ever parsed, so that calls resolved to a later-replaced
  // definition stay valid.
  std::vector<std::unique_ptr<detail::Template>> all;
  // Points into `all`, which owns the templates. Parsing a name again only repoints its entry
  // here.
  std::map<std::string, detail::Template*, std::less<>> byName;

  const detail::Template* find(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }

  // Why `t` cannot be executed, if it cannot.
  static base::Status ready(const detail::Template& t) {
    switch (t.status) {
      case detail::Template::Status::escaped:
        // Escaping can succeed for a template that stops in the middle of, say, a tag or an
        // attribute value. It is still refused here, and the message shows the context it stopped
        // in.
        if (!t.endsInText) {
          return base::fail(
              detail::textf("template: {}: ends in a non-text context: {}", t.name, detail::describe(t.end)));
        }
        return {};
      case detail::Template::Status::failed: return base::fail(t.error);
      case detail::Template::Status::parsed:
      case detail::Template::Status::escaping: break;
    }
    return base::fail(detail::textf("template: {}: not escaped: finalize the set after parsing", t.name));
  }

  base::Result<const detail::Template*> lookup(std::string_view name) const {
    const detail::Template* t = find(name);
    if (t == nullptr) return base::fail(detail::textf("template: no template \"{}\" defined", name));
    if (auto status = ready(*t); !status) return std::unexpected(status.error());
    return t;
  }
};

TemplateSet::TemplateSet(std::string_view leftDelim, std::string_view rightDelim, FunctionMap functions,
                         std::string layoutFunction)
    : impl_(std::make_unique<Impl>()) {
  // The delimiters arrive as views and are copied into Impl, so the caller's strings need not
  // outlive the constructor.
  impl_->leftDelim = leftDelim;
  impl_->rightDelim = rightDelim;
  impl_->layoutFunction = std::move(layoutFunction);
  impl_->functions = std::move(functions);
}

TemplateSet::~TemplateSet() = default;
// A moved-from set has a null impl_. It may only be destroyed or assigned to, since the other
// methods dereference impl_ without a check.
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;

base::Status TemplateSet::parse(std::string_view name, std::string_view text) {
  const detail::ParseSettings settings{impl_->leftDelim, impl_->rightDelim, impl_->functions, impl_->layoutFunction};
  auto parsed = detail::parseFile(name, text, settings);
  // Nothing has been stored yet, so a file that fails to parse leaves the set as it was.
  if (!parsed) return std::unexpected(parsed.error());
  for (auto& t : *parsed) {
    // Must come before the move below, which empties `t`. With a duplicate name, even within one
    // file, the last definition wins.
    impl_->byName.insert_or_assign(t->name, t.get());
    impl_->all.push_back(std::move(t));
  }
  return {};
}

base::Status TemplateSet::finalize() {
  const detail::TemplateLookup lookup = [this](std::string_view name) -> detail::Template* {
    auto it = impl_->byName.find(name);
    return it == impl_->byName.end() ? nullptr : it->second;
  };
  base::Status first;
  for (auto& [name, t] : impl_->byName) {
    auto status = detail::escapeTemplate(*t, lookup);
    // `first` tests true until it holds an error, so the loop visits the remaining templates after
    // a failure but reports the first one in name order.
    if (!status && first) first = status;
  }
  return first;
}

bool TemplateSet::has(std::string_view name) const { return impl_->find(name) != nullptr; }

base::Status TemplateSet::render(std::string& out, std::string_view name, const ViewData& data) const {
  return render(out, name, data.borrow());
}

base::Status TemplateSet::render(std::string& out, std::string_view name, const Value& data) const {
  auto t = impl_->lookup(name);
  if (!t) return std::unexpected(t.error());
  return detail::execute(**t, data, nullptr, out);
}

base::Status TemplateSet::renderInLayout(std::string& out, std::string_view layout, std::string_view page,
                                         const ViewData& data) const {
  // Both lookups come before execution, so `out` is untouched when either fails. If both would
  // fail, the page's error is the one returned.
  auto pageTemplate = impl_->lookup(page);
  if (!pageTemplate) return std::unexpected(pageTemplate.error());
  auto layoutTemplate = impl_->lookup(layout);
  if (!layoutTemplate) return std::unexpected(layoutTemplate.error());
  const Value root = data.borrow();
  return detail::execute(**layoutTemplate, root, *pageTemplate, out);
}

}  // namespace html
