// The ready-made cross-origin and recovery steps.

#include <exception>
#include <string>

#include "builtin_step.hpp"
#include "exchange.hpp"
#include "fault.hpp"
#include "http/server.hpp"

namespace http {
namespace {

constexpr std::string_view kAllowedOrigins = "*";
constexpr std::string_view kAllowedMethods = "GET,POST,HEAD,PUT,DELETE,PATCH";

base::Status crossOrigin(RequestContext& ctx) {
  if (ctx.method() != "OPTIONS") {
    detail::addVary(ctx, "Origin");
    ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
    return ctx.next();
  }
  detail::addVary(ctx, "Origin");
  detail::addVary(ctx, "Access-Control-Request-Method");
  detail::addVary(ctx, "Access-Control-Request-Headers");
  ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
  ctx.setHeader("Access-Control-Allow-Methods", kAllowedMethods);
  const std::string_view requested = ctx.header("Access-Control-Request-Headers");
  if (!requested.empty()) ctx.setHeader("Access-Control-Allow-Headers", requested);
  ctx.status(204);
  ctx.send(std::string(), "");
  return {};
}

base::Status recoverFaults(RequestContext& ctx) {
  try {
    return ctx.next();
  } catch (...) {
    return base::fail(detail::errorFromFault(std::current_exception()));
  }
}

}  // namespace

Handler cors() { return detail::makeBuiltinStep(crossOrigin); }
Handler recover() { return detail::makeBuiltinStep(recoverFaults); }

}  // namespace http
