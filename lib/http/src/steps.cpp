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

bool VaryHolds(std::string_view vary, std::string_view value) {
  while (!vary.empty()) {
    const std::size_t comma = vary.find(',');
    std::string_view item = vary.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (base::ascii::equalsNoCase(item, value)) return true;
    if (comma == std::string_view::npos) break;
    vary.remove_prefix(comma + 1);
  }
  return false;
}

void AddVary(RequestContext& ctx, std::string_view value) {
  const std::string vary(ctx.responseHeader("Vary"));
  if (vary.empty()) {
    ctx.setHeader("Vary", value);
    return;
  }
  if (VaryHolds(vary, value)) return;
  ctx.setHeader("Vary", vary + ", " + std::string(value));
}

base::Status CrossOrigin(RequestContext& ctx) {
  if (ctx.method() != "OPTIONS") {
    AddVary(ctx, "Origin");
    ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
    return ctx.next();
  }
  AddVary(ctx, "Origin");
  AddVary(ctx, "Access-Control-Request-Method");
  AddVary(ctx, "Access-Control-Request-Headers");
  ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
  ctx.setHeader("Access-Control-Allow-Methods", kAllowedMethods);
  const std::string_view requested = ctx.header("Access-Control-Request-Headers");
  if (!requested.empty()) ctx.setHeader("Access-Control-Allow-Headers", requested);
  ctx.status(204);
  ctx.send(std::string(), "");
  return {};
}

base::Status RecoverFaults(RequestContext& ctx) {
  try {
    return ctx.next();
  } catch (...) {
    return base::fail(detail::ErrorFromFault(std::current_exception()));
  }
}

}  // namespace

Handler Cors() { return detail::MakeBuiltinStep(CrossOrigin); }
Handler Recover() { return detail::MakeBuiltinStep(RecoverFaults); }

}  // namespace http
