#include "services/router/router.hpp"

#include <array>
#include <map>
#include <string>

#include "http/basic_auth.hpp"
#include "http/server.hpp"
#include "metrics/monitor.hpp"
#include "services/handler/admin/article.hpp"
#include "services/handler/admin/export.hpp"
#include "services/handler/admin/metrics.hpp"
#include "services/handler/admin/preview.hpp"
#include "services/handler/admin/same_origin.hpp"
#include "services/handler/admin/tag.hpp"
#include "services/handler/article.hpp"
#include "services/handler/feed.hpp"
#include "services/handler/health.hpp"
#include "services/handler/main_page.hpp"
#include "services/handler/media.hpp"
#include "services/handler/search.hpp"
#include "services/handler/sitemap.hpp"
#include "services/handler/tag.hpp"

namespace router {
namespace {

using Factory = http::Handler (*)(const app::Site&);

struct Route {
  std::string_view pattern;
  Factory factory;
};

// Public pages, answered for HEAD and GET.
constexpr std::array<Route, 10> kPublicRoutes{{
    {"/", handler::MainPageHandler},
    {"/tag/:tag", handler::TagHandler},
    {"/article/:article", handler::ArticleHandler},
    {"/feed.xml", handler::AtomFeedHandler},
    {"/rss.xml", handler::RSSFeedHandler},
    {"/tag/:tag/feed.xml", handler::TagFeedHandler},
    {"/sitemap.xml", handler::SitemapHandler},
    {"/robots.txt", handler::RobotsHandler},
    {"/search", handler::SearchHandler},
    {"/media/:name", handler::MediaHandler},
}};

template <class Target>
void getAndHead(Target& target, std::string_view pattern, const http::Handler& handler) {
  target.head(pattern, handler);
  target.get(pattern, handler);
}

// Admin pages run only their own scripts and styles: a value that slipped
// past the escaping still could not run as code there. Images may come from
// anywhere, since an article's picture may live on another host.
constexpr std::string_view kAdminPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src * data:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

http::Handler withAdminPolicy(http::Handler accessCheck) {
  return [accessCheck = std::move(accessCheck)](http::RequestContext& ctx) -> base::Status {
    ctx.setHeader("Content-Security-Policy", kAdminPolicy);
    return accessCheck(ctx);
  };
}

// How failed admin logins are throttled per client address (ADMIN_LOGIN_*).
http::LoginThrottleSettings loginThrottle(const env::Settings& env) {
  http::LoginThrottleSettings throttle;
  throttle.freeFailures = env.AdminLoginFreeFailures;
  throttle.delayStep = env.AdminLoginDelayStepMS;
  throttle.maxDelay = env.AdminLoginMaxDelayMS;
  throttle.lockoutFailures = env.AdminLoginLockoutFailures;
  throttle.window = env.AdminLoginWindowSeconds;
  throttle.lockout = env.AdminLoginLockoutSeconds;
  return throttle;
}

void applyAdminRoutes(const app::Site& site, http::Server& server) {
  const env::Settings& env = site.Settings;
  if (env.AdminUser.empty() || env.AdminPassword.empty()) return;

  http::Group admin = server.group(
      "/admin", withAdminPolicy(http::basicAuth(std::map<std::string, std::string>{{env.AdminUser, env.AdminPassword}},
                                                "Restricted", loginThrottle(env), site.LoginFailures)));

  getAndHead(admin, "/metrics", metrics::monitor({.page = admin::MetricsPageHandler(site)}));
  // Basic-auth credentials ride along with any cross-site form post, so the
  // pages that write refuse posts from other origins.
  const std::string_view siteURL = env.SiteURL;
  const http::Handler articles = admin::ArticleHandler(site);
  getAndHead(admin, "/", articles);
  getAndHead(admin, "/article", articles);
  admin.all("/article/add", admin::SameOriginOnly(siteURL, admin::AddArticleHandler(site)));
  admin.all("/article/edit/:id<int>", admin::SameOriginOnly(siteURL, admin::EditArticleHandler(site)));
  admin.all("/article/delete/:id<int>", admin::SameOriginOnly(siteURL, admin::DeleteArticleHandler(site)));
  getAndHead(admin, "/article/preview/:id<int>", handler::PreviewArticleHandler(site));
  // The live preview of the form's text, and the frame it is shown in.
  admin.add("POST", "/article/preview", admin::SameOriginOnly(siteURL, admin::PreviewArticleHandler(site)));
  getAndHead(admin, "/article/preview", admin::PreviewFrameHandler(site));
  getAndHead(admin, "/tag", admin::TagHandler(site));
  getAndHead(admin, "/export", admin::ExportHandler(site));
  admin.all("/tag/add", admin::SameOriginOnly(siteURL, admin::AddTagHandler(site)));
  admin.all("/tag/edit/:id<int>", admin::SameOriginOnly(siteURL, admin::EditTagHandler(site)));
  admin.all("/tag/delete/:id<int>", admin::SameOriginOnly(siteURL, admin::DeleteTagHandler(site)));
}

}  // namespace

void ApplyRoutes(const app::Site& site, http::Server& server) {
  for (const Route& route : kPublicRoutes) getAndHead(server, route.pattern, route.factory(site));
  getAndHead(server, "/healthz", handler::HealthHandler(site));
  applyAdminRoutes(site, server);
}

}  // namespace router
