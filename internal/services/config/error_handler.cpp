#include <string>

#include "base/log.hpp"
#include "mapper/head.hpp"
#include "html/view_data.hpp"
#include "http/http_error.hpp"
#include "services/config/config.hpp"

namespace config {
namespace {

struct ErrorPage {
  std::string_view pageTitle;
  int code;
  std::string_view text;
};

constexpr ErrorPage kNotFoundPage{"Страница не найдена", 404, "Запрашиваемая вами страница не найдена"};
constexpr ErrorPage kInternalErrorPage{"Внутренняя ошибка", 500, "Внутренняя ошибка сервера, идем исправлять..."};

// The page data depends on the page alone, so each is built once. An error
// answer is no address of its own: it has no canonical link.
html::ViewData pageData(const interfaces::IEnv& env, const ErrorPage& page) {
  html::ViewData data;
  data.set("pageTitle", html::Value(page.pageTitle));
  data.set("code", html::Value(static_cast<std::int64_t>(page.code)));
  data.set("text", html::Value(page.text));
  data.set("headTitle", html::Value(env.GetSiteTitle()));
  data.set("head", html::Value::record(mapper::NewPageHead(env, page.pageTitle, "", page.text)));
  return data;
}

void mailFailure(const interfaces::IApp& app, int code, const std::string& text) {
  const interfaces::IEnv& env = app.GetEnvService();
  const std::string subject = "Ошибка на сайте " + env.GetSiteDomain();
  const std::string body = "Код: " + std::to_string(code) + "\r\nТекст: " + text;
  if (auto sent = app.GetMailerService().Send(env.GetAdminEmail(), subject, body); !sent) {
    base::logLine(sent.error().message);
  }
}

}  // namespace

http::ErrorHandler initErrorHandler(const interfaces::IApp& app) {
  return [&app, notFound = pageData(app.GetEnvService(), kNotFoundPage),
          internalError = pageData(app.GetEnvService(), kInternalErrorPage)](
             http::RequestContext& ctx, const base::Error& error) -> base::Status {
    const int code = http::IsHttpError(error) ? error.status : 500;
    if (code != 404 && !error.message.empty()) mailFailure(app, code, error.message);
    const html::ViewData& data = code == 404 ? notFound : internalError;
    // The page shows 404 or 500; the status line tells browsers, crawlers and
    // monitors what really happened.
    ctx.status(code);
    return ctx.render("error", data, "_layout");
  };
}

}  // namespace config
