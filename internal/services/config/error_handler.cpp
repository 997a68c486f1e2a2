#include <unistd.h>

#include <chrono>
#include <string>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "html/view_data.hpp"
#include "http/http_error.hpp"
#include "mapper/head.hpp"
#include "mysql/error.hpp"
#include "services/config/config.hpp"
#include "services/config/kept_page.hpp"
#include "services/mailer/mailer.hpp"

namespace config {
namespace {

struct ErrorPage {
  std::string_view pageTitle;
  int code;
  std::string_view text;
};

constexpr ErrorPage kNotFoundPage{"Страница не найдена", 404, "Запрашиваемая вами страница не найдена"};
// A post from another site's page (admin::SameOriginOnly): the owner's own
// forms never get it, so it is no failure of the site and sends no mail.
constexpr ErrorPage kForbiddenPage{"Доступ запрещён", 403, "Запрос отправлен со страницы другого сайта и отклонён."};
constexpr ErrorPage kInternalErrorPage{"Внутренняя ошибка", 500, "Внутренняя ошибка сервера, идем исправлять..."};
// A body over the server's limit is the sender's doing (most often a picture
// too large to upload): it gets a page that says so, and no failure mail.
constexpr ErrorPage kTooLargePage{"Слишком большой запрос", 413,
                                  "Запрос больше 4 МБ. Уменьшите картинку и загрузите её снова."};
// Every database connection open to this kind of request is taken (a flood
// of visitors or searches): nothing failed, so no failure mail, and the
// client is told when to ask again.
constexpr ErrorPage kBusyPage{"Сервер занят", 503,
                              "Сейчас слишком много запросов. Обновите страницу через несколько секунд."};
constexpr std::string_view kBusyRetryAfterSeconds = "5";
// A refusal is held this long before it is sent, on a timer that holds no
// thread. A client that asks again the moment it is refused (a reader's
// reload, a crawler, a load generator) would otherwise meet a paused or
// saturated database with tens of thousands of instant refusals a second,
// and their CPU is taken from the pages still served from memory.
constexpr std::chrono::milliseconds kBusyAnswerHold{1000};

// The page depends on its kind alone, so each is built once and its
// rendering kept. An error answer is no address of its own: it has no
// canonical link.
std::shared_ptr<const KeptPage> keptPage(const app::Site& site, const ErrorPage& page) {
  const env::Settings& env = site.Settings;
  html::ViewData data;
  data.set("pageTitle", html::Value(page.pageTitle));
  data.set("code", html::Value(static_cast<std::int64_t>(page.code)));
  data.set("text", html::Value(page.text));
  data.set("headTitle", html::Value(env.SiteTitle));
  data.set("head", html::Value::record(mapper::NewPageHead(env, page.pageTitle, "", page.text)));
  return std::make_shared<const KeptPage>(site.Pages, std::move(data), "error", "_layout");
}

// A page of the sender's doing (403, 404, 413) is sent as its kept rendering: a
// crawler's misses cost no render. A failure's page is rendered with the
// request's id, which its log line and mail also name, so that the visitor
// can point the owner to them.
base::Status sendPage(const PageRenderer& renderer, http::RequestContext& ctx, const KeptPage& page, bool failure) {
  if (!failure) return page.send(ctx);
  html::ViewData data = page.data();
  data.set("requestId", html::Value(ctx.requestId()));
  return renderer.Send(ctx, "error", data, "_layout");
}

// The request as the log line and the mail name it: method and path (the
// query is left out: it may carry what a visitor typed).
std::string requestName(const http::RequestContext& ctx) {
  return std::string(ctx.requestId()) + " " + std::string(ctx.method()) + " " + std::string(ctx.path());
}

// One line for each failure the server is to blame for, mail or no mail.
void logFailure(const http::RequestContext& ctx, int code, const base::Error& error) {
  base::logLine("failed " + std::to_string(code) + " request " + requestName(ctx) + ": " + error.message);
}

// The site named in the failure mail's subject: SITE_DOMAIN, or this
// machine's host name when that is empty, so the owner of several sites
// still sees which one failed.
std::string siteName(const env::Settings& env) {
  const std::string& domain = env.SiteDomain;
  if (!base::trimSpace(domain).empty()) return domain;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

// Handed to the mailer's queue: the page does not wait for the mail server.
void mailFailure(const app::Site& site, const std::string& subject, const http::RequestContext& ctx, int code,
                 const std::string& text) {
  const env::Settings& env = site.Settings;
  const std::string body = "Код: " + std::to_string(code) + "\r\nТекст: " + text;
  const std::string request = "Запрос: " + requestName(ctx);
  if (auto queued = site.Mailer.Post(env.AdminEmail, subject, body, request); !queued) {
    base::logLine(queued.error().message);
  }
}

}  // namespace

http::ErrorHandler initErrorHandler(const app::Site& site) {
  return [&site, notFound = keptPage(site, kNotFoundPage), forbidden = keptPage(site, kForbiddenPage),
          internalError = keptPage(site, kInternalErrorPage), tooLarge = keptPage(site, kTooLargePage),
          busy = keptPage(site, kBusyPage), subject = "Ошибка на сайте " + siteName(site.Settings)](
             http::RequestContext& ctx, const base::Error& error) -> base::Status {
    if (mysql::kindOf(error) == mysql::ErrorKind::busy) {
      logFailure(ctx, kBusyPage.code, error);
      ctx.status(kBusyPage.code);
      ctx.setHeader("Retry-After", kBusyRetryAfterSeconds);
      ctx.delayAnswer(kBusyAnswerHold);
      return sendPage(site.Pages, ctx, *busy, true);
    }
    const int code = http::isHttpError(error) ? http::statusOf(error) : 500;
    // A refused request (4xx) is the sender's doing: the page says so and
    // the log keeps quiet, so that a crawler's misses do not bury failures.
    if (code >= 500) logFailure(ctx, code, error);
    const bool sendersDoing = code == 403 || code == 404 || code == 413;
    if (!sendersDoing && !error.message.empty()) mailFailure(site, subject, ctx, code, error.message);
    const KeptPage& page = code == 403   ? *forbidden
                           : code == 404 ? *notFound
                           : code == 413 ? *tooLarge
                                         : *internalError;
    // The page shows 403, 404, 413 or 500 (503 above); the status line tells
    // browsers, crawlers and monitors what really happened.
    ctx.status(code);
    return sendPage(site.Pages, ctx, page, !sendersDoing);
  };
}

}  // namespace config
