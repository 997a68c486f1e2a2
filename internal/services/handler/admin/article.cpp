#include "services/handler/admin/article.hpp"

#include <map>
#include <string>

#include "helpers/trans.hpp"
#include "helpers/validate.hpp"
#include "html/view_data.hpp"
#include "http/form_body.hpp"
#include "http/http_error.hpp"
#include "mapper/mapper.hpp"
#include "models/forms.hpp"
#include "mysql/error.hpp"
#include "services/handler/admin/route_id.hpp"
#include "validate/validator.hpp"

namespace admin {
namespace {
constexpr std::string_view kLayout = "admin/_layout";
}

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::RequestContext& ctx) -> base::Status {
    auto previews = app.GetArticleRepository().GetAllPreview(ctx.context());
    if (!previews) return base::fail(previews.error());
    auto articles = mapper::ConvertArticlePreviewModelsToDTO(*previews);
    if (!articles) return base::fail(articles.error());

    html::ViewData data;
    data.set("articles", html::Value::list(std::move(*articles)));
    data.set("section", html::Value("article"));
    return ctx.render("admin/article", data, kLayout);
  };
}

http::Handler EditArticleHandler(const interfaces::IApp& app) {
  return [&app](http::RequestContext& ctx) -> base::Status {
    validate::Validator validator;
    std::map<std::string, std::string> errors;
    auto translator = helpers::GetDefaultTranslator(validator);
    if (!translator) return base::fail(translator.error());

    auto id = ParseRouteID(ctx.param("id"));
    if (!id) return base::fail(id.error());
    auto article = app.GetArticleRepository().GetByID(ctx.context(), *id);
    if (!article) return base::fail(article.error() == mysql::NoRows ? http::NotFound : article.error());
    auto carried = app.GetTagRepository().GetByArticleID(ctx.context(), *id);
    if (!carried) return base::fail(carried.error());
    auto form = mapper::ConvertArticleModelToForm(std::move(*article), *carried);
    if (!form) return base::fail(form.error());
    auto allTags = app.GetTagRepository().GetAll(ctx.context());
    if (!allTags) return base::fail(allTags.error());

    // Every read above runs for a POST too: the form is parsed over the stored
    // values, so fields the body leaves out keep them. Nothing is written.
    if (ctx.method() == "POST") {
      if (auto parsed = http::parseBody(ctx, *form); !parsed) return parsed;
      if (auto failures = validator.validate(*form); !failures.empty()) {
        errors = helpers::FormatValidateErrors(failures, *translator);
      }
    }

    html::ViewData data;
    data.set("form", html::Value::record(std::move(*form)));
    data.set("errors", html::Value::map(std::move(errors)));
    data.set("tags", html::Value::list(mapper::ConvertTagModelsToDTO(*allTags)));
    data.set("section", html::Value("article"));
    data.set("title", html::Value("Редактирование статьи"));
    return ctx.render("admin/article_edit", data, kLayout);
  };
}

}  // namespace admin
