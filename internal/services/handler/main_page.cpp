/*
 * Gathers the data of the page that lists the published articles and serves it through the page
 * cache. MainPage supplies the key, the template name and Load, which runs only on a miss: it
 * reads the previews, makes cards of them and adds the head fields. A failed read is returned
 * before any data is filled in.
 */
#include "services/handler/main_page.hpp"

#include "mapper/head.hpp"
#include "services/handler/page.hpp"
#include "services/handler/preview_cards.hpp"

namespace handler {
namespace {

// Every published article, newest first.
struct MainPage {
  static constexpr std::string_view kTemplate = "index";
  const app::Site& site;
  // Borrowed from the request, like `site` from the handler, so a MainPage must not outlive the
  // call it is made for.
  const base::Context& reads;

  std::string_view Key() const { return "all-preview-articles"; }

  base::Result<html::ViewData> Load() const {
    auto previews = site.Articles.GetAllPreview(reads);
    if (!previews) return base::fail(previews.error());
    auto articles = PreviewCards(site, reads, *previews);
    if (!articles) return base::fail(articles.error());

    const env::Settings& env = site.Settings;
    constexpr std::string_view description = "список статей";
    html::ViewData data;
    data.set("head", html::Value::record(mapper::NewPageHead(env, "", "/", description)));
    data.set("headTitle", html::Value(env.SiteTitle));
    data.set("headDescription", html::Value(description));
    data.set("headKeywords", html::Value(env.SiteKeywords));
    data.set("pageTitle", html::Value("Список статей"));
    data.set("articles", html::Value::list(std::move(*articles)));
    return data;
  }
};

}  // namespace

http::Handler MainPageHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    return ServePage(ctx, site, MainPage{site, ctx.context()});
  };
}

}  // namespace handler
