#include "services/handler/admin/article.hpp"
#include "services/handler/admin/owner_context.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "helpers/article_body.hpp"
#include "helpers/datetime.hpp"
#include "helpers/validate.hpp"
#include "html/view_data.hpp"
#include "http/form_body.hpp"
#include "http/http_error.hpp"
#include "mapper/mapper.hpp"
#include "models/forms.hpp"
#include "services/handler/admin/cover_upload.hpp"
#include "services/handler/not_found.hpp"
#include "services/handler/page.hpp"
#include "services/handler/route_id.hpp"
#include "validate/validator.hpp"

namespace admin {
namespace {

using handler::FoundOrNotFound;
using handler::ParseRouteID;
using repositories::WriteOutcome;
constexpr std::string_view kList = "/admin";
constexpr std::string_view kDuplicateURL = "Статья с данным URL уже существует";
constexpr std::string_view kBadDate = "PublishTime должен быть датой в виде ГГГГ-ММ-ДД";
constexpr std::string_view kURLKey = "ArticleForm.URL";
constexpr std::string_view kPublishTimeKey = "ArticleForm.PublishTime";
// The notices a redirect after a change asks for in its query.
constexpr std::string_view kSavedFlag = "saved";
constexpr std::string_view kDeletedFlag = "deleted";

// The fields in the order the form shows them: the first one with a message
// gets the focus.
constexpr std::array<std::string_view, 9> kFieldOrder{
    "ArticleForm.Title",        "ArticleForm.URL",      "ArticleForm.PreviewText", "ArticleForm.Text",
    "ArticleForm.PublishTime",  "ArticleForm.IsActive", "ArticleForm.Image",       "ArticleForm.MetaDescription",
    "ArticleForm.MetaKeywords",
};

using FieldErrors = std::map<std::string, std::string>;

// Whether the query of `target` names `flag` ("/admin?deleted", "...?a&saved=1").
bool hasFlag(std::string_view target, std::string_view flag) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::string_view item = query.substr(0, query.find('&'));
    if (item.substr(0, item.find('=')) == flag) return true;
    if (item.size() == query.size()) break;
    query.remove_prefix(item.size() + 1);
  }
  return false;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string formatTm(const std::tm& t, const char* format) {
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &t));
}

// The ticked tags of the body, when it names the field "tags" at all (the
// form sends an empty value first, so unticking every box counts); nothing
// when it does not, which keeps the tags the article has.
base::Result<std::optional<std::set<std::int64_t>>> tagsOfBody(const http::form::FormBody& body) {
  const auto values = body.list("tags");
  if (values.empty()) return std::optional<std::set<std::int64_t>>{};
  std::set<std::int64_t> ids;
  for (std::string_view value : values) {
    if (value.empty()) continue;
    auto id = ParseRouteID(value);
    // The client's mistake, like any other field that does not convert.
    if (!id) return base::fail(http::httpError(400, "schema: error converting value for \"tags\""));
    ids.insert(*id);
  }
  return std::optional<std::set<std::int64_t>>{std::move(ids)};
}

// Parses the body over `form` (tags and an uploaded cover included), checks
// the rules, the date and whether an article other than `self` has the URL.
// The messages to show; an error means the body could not be read.
base::Result<FieldErrors> readArticleForm(const app::Site& site, http::RequestContext& ctx,
                                          const validate::Validator& validator, const validate::Translator& translator,
                                          models::ArticleForm& form, std::optional<std::int64_t> self) {
  auto body = http::readForm(ctx);
  if (!body) return base::fail(body.error());
  if (auto filled = body->fill(form); !filled) return base::fail(filled.error());
  auto tags = tagsOfBody(*body);
  if (!tags) return base::fail(tags.error());
  if (*tags) {
    form.Tags.clear();
    for (std::int64_t id : **tags) form.Tags[id] = true;
  }
  // Kept before the rules are checked: a form shown again for another field
  // already points at the stored picture, so it need not be sent twice.
  std::string refusedCover = TakeCoverUpload(site, ctx, *body, form);

  FieldErrors errors;
  if (auto failures = validator.validate(form); !failures.empty()) {
    errors = helpers::FormatValidateErrors(failures, translator);
  }
  if (!refusedCover.empty()) errors.insert_or_assign(std::string(kCoverErrorKey), std::move(refusedCover));
  // The column holds a date and time: anything else would fail the write.
  if (!form.PublishTime.empty() && !helpers::IsFormDate(form.PublishTime)) {
    errors.try_emplace(std::string(kPublishTimeKey), std::string(kBadDate));
  }
  // A failed lookup counts as no duplicate: the write's own check remains.
  if (auto owner = site.Articles.GetByURL(OwnerContext(ctx), form.URL)) {
    const std::optional<models::Article>& found = *owner;
    if (found && found->ID != self) errors.insert_or_assign(std::string(kURLKey), std::string(kDuplicateURL));
  }
  return errors;
}

std::string firstInvalidField(const FieldErrors& errors) {
  for (std::string_view key : kFieldOrder) {
    if (errors.contains(std::string(key))) return std::string(key);
  }
  return {};
}

struct FormPage {
  std::string_view title;
  std::string_view notice;  // "" for none
};

// The article form, new or stored, with what was typed and the messages
// under its fields; the tags to choose from are read when it is shown.
struct ArticleFormPage {
  static constexpr std::string_view kTemplate = "admin/article_edit";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const app::Site& site;
  const http::RequestContext& ctx;
  models::ArticleForm& form;
  FieldErrors& errors;
  FormPage page;

  base::Result<html::ViewData> Load() const {
    auto allTags = site.Tags.GetAll(OwnerContext(ctx));
    if (!allTags) return base::fail(allTags.error());
    html::ViewData data;
    data.set("focus", html::Value(firstInvalidField(errors)));
    data.set("form", html::Value::record(std::move(form)));
    data.set("errors", html::Value::map(std::move(errors)));
    data.set("tags", html::Value::list(mapper::ConvertTagModelsToDTO(*allTags)));
    data.set("section", html::Value("article"));
    data.set("title", html::Value(page.title));
    data.set("notice", html::Value(page.notice));
    return data;
  }
};

base::Status renderArticleForm(const app::Site& site, http::RequestContext& ctx, models::ArticleForm form,
                               FieldErrors errors, FormPage page) {
  return handler::SendPage(ctx, site, ArticleFormPage{site, ctx, form, errors, page});
}

// The question before an article is deleted.
struct ArticleDeletePage {
  static constexpr std::string_view kTemplate = "admin/article_delete";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const models::Article& article;

  base::Result<html::ViewData> Load() const {
    html::ViewData data;
    data.set("id", html::Value(article.ID));
    data.set("articleTitle", html::Value(article.Title));
    data.set("url", html::Value(article.URL));
    data.set("published", html::Value(article.IsActive));
    data.set("section", html::Value("article"));
    return data;
  }
};

// The form holds a date alone; the stored time of day stays, or midnight
// when the stored time does not parse (the owner gives the date anew).
std::string storedTimeOfDay(const std::string& publishTime) {
  auto published = helpers::ParseDateTime(publishTime);
  if (!published) return "00:00:00";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", published->hour, published->minute, published->second);
  return text;
}

std::string editPage(std::int64_t id) { return "/admin/article/edit/" + std::to_string(id); }

// A write that found the URL taken after all (two saves at the same moment):
// the form shows it like the check before the write.
void showDuplicate(FieldErrors& errors) { errors.insert_or_assign(std::string(kURLKey), std::string(kDuplicateURL)); }

// The article to store from a valid form: its body as the pages show it,
// converted from Markdown when the owner wrote Markdown.
base::Result<models::Article> articleToStore(const app::Site& site, const models::ArticleForm& form,
                                             std::string_view timeOfDay) {
  models::Article article = mapper::ConvertArticleFormToModel(form, timeOfDay);
  if (auto body = helpers::StoreArticleBody(site.Markdown, form.Text, form.TextFormat, article); !body) {
    return base::fail(body.error());
  }
  return article;
}

// Every article, drafts included, with what the last change did.
struct ArticleListPage {
  static constexpr std::string_view kTemplate = "admin/article";
  static constexpr std::string_view kLayout = handler::kAdminLayout;
  const app::Site& site;
  const http::RequestContext& ctx;

  base::Result<html::ViewData> Load() const {
    auto listing = site.Articles.GetAllListing(OwnerContext(ctx));
    if (!listing) return base::fail(listing.error());
    html::ViewData data;
    data.set("articles", html::Value::list(mapper::ConvertArticleListingModelsToDTO(*listing)));
    data.set("section", html::Value("article"));
    data.set("notice", html::Value(hasFlag(ctx.target(), kDeletedFlag) ? "Статья удалена." : ""));
    return data;
  }
};

}  // namespace

http::Handler ArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return handler::SendPage(ctx, site, ArticleListPage{site, ctx});
  };
}

http::Handler AddArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const validate::Validator validator;
    const validate::Translator& translator = site.FormTexts;
    const std::tm now = localNow();
    models::ArticleForm form;
    form.PublishTime = formatTm(now, "%Y-%m-%d");
    // A new article is written in Markdown unless the owner switches to HTML.
    form.TextFormat = std::string(helpers::kFormatMarkdown);
    FieldErrors errors;
    if (ctx.method() == "POST") {
      auto read = readArticleForm(site, ctx, validator, translator, form, std::nullopt);
      if (!read) return base::fail(read.error());
      errors = std::move(*read);
      if (errors.empty()) {
        // Written now: articles of one day keep the order they were written in.
        auto toStore = articleToStore(site, form, formatTm(now, "%H:%M:%S"));
        if (!toStore) return base::fail(toStore.error());
        auto created = site.ArticleWriter.Create(OwnerContext(ctx), *toStore, mapper::ConvertArticleFormTags(form));
        if (!created) return base::fail(created.error());
        if (created->Outcome == WriteOutcome::stored) {
          site.Cache.FlushAll();
          ctx.redirect(editPage(created->ID) + "?" + std::string(kSavedFlag));
          return {};
        }
        showDuplicate(errors);
      }
    }
    return renderArticleForm(site, ctx, std::move(form), std::move(errors), {"Добавление статьи", ""});
  };
}

http::Handler EditArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const validate::Validator validator;
    const validate::Translator& translator = site.FormTexts;

    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto article = FoundOrNotFound(site.Articles.GetByID(OwnerContext(ctx), *id));
    if (!article) return base::fail(article.error());
    const std::string timeOfDay = storedTimeOfDay(article->PublishTime);
    auto carried = site.Tags.GetByArticleID(OwnerContext(ctx), *id);
    if (!carried) return base::fail(carried.error());
    auto form = mapper::ConvertArticleModelToForm(std::move(*article), *carried);

    FieldErrors errors;
    std::string_view notice = hasFlag(ctx.target(), kSavedFlag) ? "Статья сохранена." : "";
    if (ctx.method() == "POST") {
      notice = "";
      auto read = readArticleForm(site, ctx, validator, translator, form, *id);
      if (!read) return base::fail(read.error());
      errors = std::move(*read);
      if (errors.empty()) {
        form.ID = *id;
        auto toStore = articleToStore(site, form, timeOfDay);
        if (!toStore) return base::fail(toStore.error());
        auto updated = site.ArticleWriter.Update(OwnerContext(ctx), *toStore, mapper::ConvertArticleFormTags(form));
        if (!updated) return base::fail(updated.error());
        if (*updated == WriteOutcome::notFound) return base::fail(http::kNotFound);
        if (*updated == WriteOutcome::stored) {
          site.Cache.FlushAll();
          ctx.redirect(editPage(*id) + "?" + std::string(kSavedFlag));
          return {};
        }
        showDuplicate(errors);
      }
    }
    return renderArticleForm(site, ctx, std::move(form), std::move(errors), {"Редактирование статьи", notice});
  };
}

http::Handler DeleteArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto article = FoundOrNotFound(site.Articles.GetByID(OwnerContext(ctx), *id));
    if (!article) return base::fail(article.error());

    if (ctx.method() == "POST") {
      auto deleted = site.ArticleWriter.Delete(OwnerContext(ctx), *id);
      if (!deleted) return base::fail(deleted.error());
      if (*deleted == WriteOutcome::notFound) return base::fail(http::kNotFound);
      site.Cache.FlushAll();
      ctx.redirect(std::string(kList) + "?" + std::string(kDeletedFlag));
      return {};
    }
    return handler::SendPage(ctx, site, ArticleDeletePage{*article});
  };
}

}  // namespace admin
