#include "services/handler/admin/tag.hpp"
#include "services/handler/admin/owner_context.hpp"

#include <map>
#include <optional>
#include <string>

#include "helpers/validate.hpp"
#include "html/view_data.hpp"
#include "http/form_body.hpp"
#include "http/http_error.hpp"
#include "mapper/mapper.hpp"
#include "models/forms.hpp"
#include "services/handler/admin/notice.hpp"
#include "services/handler/not_found.hpp"
#include "services/handler/page.hpp"
#include "services/handler/route_id.hpp"
#include "validate/validator.hpp"

namespace admin {
namespace {

using handler::FoundOrNotFound;
using handler::ParseRouteID;
constexpr std::string_view kTagList = "/admin/tag";
constexpr std::string_view kDuplicateURL = "Тег с данным URL уже существует";
constexpr std::string_view kURLKey = "TagForm.URL";

using FieldErrors = std::map<std::string, std::string>;

// A tag that does not exist is a missing page, not a failure of the site.
// Parses the body over `form`, checks its rules and whether a tag other than
// `self` (the tag being changed; none when adding) has its URL. The result
// holds the messages to show; an error means the body could not be read.
base::Result<FieldErrors> readTagForm(const app::Site& site, http::RequestContext& ctx,
                                      const validate::Validator& validator, const validate::Translator& translator,
                                      models::TagForm& form, std::optional<std::int64_t> self) {
  if (auto parsed = http::parseBody(ctx, form); !parsed) return base::fail(parsed.error());

  FieldErrors errors;
  if (auto failures = validator.validate(form); !failures.empty()) {
    errors = helpers::FormatValidateErrors(failures, translator);
  }
  // Checked whatever the rules found; a failed lookup counts as no duplicate.
  if (auto owner = site.Tags.GetByURL(OwnerContext(ctx), form.URL)) {
    const std::optional<models::Tag>& found = *owner;
    if (found && found->ID != self) errors.insert_or_assign(std::string(kURLKey), std::string(kDuplicateURL));
  }
  return errors;
}

// The outcome of a write: true when stored; false when the unique key refused
// the URL, which another post took between our duplicate check and the write
// (the form then shows the duplicate message); any other failure as an error.
base::Result<bool> storedOrDuplicate(base::Result<repositories::WriteOutcome> written, FieldErrors& errors) {
  if (!written) return base::fail(written.error());
  if (*written == repositories::WriteOutcome::stored) return true;
  errors.insert_or_assign(std::string(kURLKey), std::string(kDuplicateURL));
  return false;
}

// The tag form with what was typed and the messages under its fields.
struct TagFormPage {
  static constexpr std::string_view kTemplate = "admin/tag_edit";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const models::TagForm& form;
  FieldErrors& errors;
  std::string_view title;

  base::Result<html::ViewData> Load() const {
    html::ViewData data;
    data.set("form", html::Value::record(form));
    data.set("errors", html::Value::map(std::move(errors)));
    data.set("section", html::Value("tag"));
    data.set("title", html::Value(title));
    return data;
  }
};

// The question before a tag is deleted; `used` says whether articles carry it.
struct TagDeletePage {
  static constexpr std::string_view kTemplate = "admin/tag_delete";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const models::Tag& tag;
  bool used;

  base::Result<html::ViewData> Load() const {
    html::ViewData data;
    data.set("tag", html::Value(tag.Tag));
    data.set("used", html::Value(used));
    data.set("section", html::Value("tag"));
    return data;
  }
};

base::Status renderTagForm(const app::Site& site, http::RequestContext& ctx, const models::TagForm& form,
                           FieldErrors errors, std::string_view title) {
  return handler::SendPage(ctx, site, TagFormPage{form, errors, title});
}

// Every change ends the same way: the whole page cache goes, the browser
// goes back to the list, which says what was done.
void finishChange(const app::Site& site, http::RequestContext& ctx, Notice notice) {
  site.Cache.FlushAll();
  LeaveNotice(ctx, notice);
  ctx.redirect(kTagList);
}

// Every tag, with what the last change did.
struct TagListPage {
  static constexpr std::string_view kTemplate = "admin/tag";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const app::Site& site;
  http::RequestContext& ctx;

  base::Result<html::ViewData> Load() const {
    auto tags = site.Tags.GetAll(OwnerContext(ctx));
    if (!tags) return base::fail(tags.error());
    html::ViewData data;
    data.set("tags", html::Value::list(mapper::ConvertTagModelsToDTO(*tags)));
    data.set("section", html::Value("tag"));
    data.set("notice", html::Value(TakeNotice(ctx)));
    return data;
  }
};

}  // namespace

http::Handler TagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return handler::SendPage(ctx, site, TagListPage{site, ctx});
  };
}

http::Handler AddTagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const validate::Validator validator;
    const validate::Translator& translator = site.FormTexts;
    models::TagForm form;
    FieldErrors errors;
    if (ctx.method() == "POST") {
      auto read = readTagForm(site, ctx, validator, translator, form, std::nullopt);
      if (!read) return base::fail(read.error());
      errors = std::move(*read);
      if (errors.empty()) {
        auto added = storedOrDuplicate(site.Tags.Add(OwnerContext(ctx), mapper::ConvertTagFormToModel(form)), errors);
        if (!added) return base::fail(added.error());
        if (*added) {
          finishChange(site, ctx, Notice::TagAdded);
          return {};
        }
      }
    }
    return renderTagForm(site, ctx, form, std::move(errors), "Добавление тега");
  };
}

http::Handler EditTagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const validate::Validator validator;
    const validate::Translator& translator = site.FormTexts;
    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto tag = FoundOrNotFound(site.Tags.GetByID(OwnerContext(ctx), *id));
    if (!tag) return base::fail(tag.error());

    models::TagForm form{*id, tag->Tag, tag->URL};
    FieldErrors errors;
    if (ctx.method() == "POST") {
      auto read = readTagForm(site, ctx, validator, translator, form, *id);
      if (!read) return base::fail(read.error());
      errors = std::move(*read);
      if (errors.empty()) {
        auto updated =
            storedOrDuplicate(site.Tags.Update(OwnerContext(ctx), mapper::ConvertTagFormToModel(form)), errors);
        if (!updated) return base::fail(updated.error());
        if (*updated) {
          finishChange(site, ctx, Notice::TagSaved);
          return {};
        }
      }
    }
    return renderTagForm(site, ctx, form, std::move(errors), "Редактирование тега");
  };
}

http::Handler DeleteTagHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto tag = FoundOrNotFound(site.Tags.GetByID(OwnerContext(ctx), *id));
    if (!tag) return base::fail(tag.error());
    auto used = site.Tags.IsUsed(OwnerContext(ctx), *id);
    if (!used) return base::fail(used.error());

    if (ctx.method() == "POST") {
      if (auto deleted = site.Tags.Delete(OwnerContext(ctx), *id); !deleted) return deleted;
      finishChange(site, ctx, Notice::TagDeleted);
      return {};
    }
    return handler::SendPage(ctx, site, TagDeletePage{*tag, *used});
  };
}

}  // namespace admin
