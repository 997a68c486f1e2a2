#include <string>

#include "base/log.hpp"
#include "dto/site.hpp"
#include "html/view_data.hpp"
#include "http/http_error.hpp"
#include "services/config/config.hpp"
#include "services/config/kept_page.hpp"

namespace config {
namespace {

struct ErrorPage {
  std::string_view pageTitle;
  int code;
  std::string_view text;
};

constexpr ErrorPage kNotFoundPage{"Страница не найдена", 404, "Запрашиваемая вами страница не найдена"};
constexpr ErrorPage kInternalErrorPage{"Внутренняя ошибка", 500, "Внутренняя ошибка сервера, идем исправлять..."};

// The page depends on its kind alone, so each is built once and its
// rendering kept.
std::shared_ptr<const KeptPage> keptPage(const ErrorPage& page) {
  html::ViewData data;
  data.set("pageTitle", html::Value(page.pageTitle));
  data.set("code", html::Value(static_cast<std::int64_t>(page.code)));
  data.set("text", html::Value(page.text));
  data.set("headTitle", html::Value(dto::kSiteTitle));
  return std::make_shared<const KeptPage>(std::move(data), "error", "_layout");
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
  return [&app, notFound = keptPage(kNotFoundPage), internalError = keptPage(kInternalErrorPage)](
             http::RequestContext& ctx, const base::Error& error) -> base::Status {
    const int code = http::IsHttpError(error) ? error.status : 500;
    if (code != 404 && !error.message.empty()) mailFailure(app, code, error.message);
    const KeptPage& page = code == 404 ? *notFound : *internalError;
    // The page shows 404 or 500; the status line tells browsers, crawlers and
    // monitors what really happened.
    ctx.status(code);
    return page.send(ctx);
  };
}

}  // namespace config
