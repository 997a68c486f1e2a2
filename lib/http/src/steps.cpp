// The ready-made cross-origin and recovery steps.

#include <exception>
#include <string>

#include "builtin_step.hpp"
#include "exchange.hpp"
#include "http/server.hpp"

namespace http {
namespace {

constexpr std::string_view kAllowedOrigins = "*";
constexpr std::string_view kAllowedMethods = "GET,POST,HEAD,PUT,DELETE,PATCH";

// An OPTIONS request ends here with an empty 204 and never reaches next(). Any other method gets
// its headers first and then goes on, so they are set before a later step answers.
base::Status CrossOrigin(RequestContext& ctx) {
  if (ctx.method() != "OPTIONS") {
    detail::AddVary(ctx, "Origin");
    ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
    return ctx.next();
  }
  detail::AddVary(ctx, "Origin");
  detail::AddVary(ctx, "Access-Control-Request-Method");
  detail::AddVary(ctx, "Access-Control-Request-Headers");
  ctx.setHeader("Access-Control-Allow-Origin", kAllowedOrigins);
  ctx.setHeader("Access-Control-Allow-Methods", kAllowedMethods);
  const std::string_view requested = ctx.header("Access-Control-Request-Headers");
  // The asked-for header names are echoed as they came; when the request names none, the answer
  // has no such header.
  if (!requested.empty()) ctx.setHeader("Access-Control-Allow-Headers", requested);
  ctx.status(204);
  ctx.send(std::string(), "");
  return {};
}

// Catches only what is thrown inside next(), so it covers the steps that run after it; a failed
// Status returned normally passes through unchanged. A thrown int 42 becomes the error "42".
base::Status RecoverFaults(RequestContext& ctx) {
  try {
    return ctx.next();
  } catch (const base::Error& fault) {
    return base::fail(fault);
  } catch (const std::exception& fault) {
    return base::fail(fault.what());
  } catch (const char* fault) {
    return base::fail(fault);
  } catch (const std::string& fault) {
    return base::fail(fault);
  } catch (int fault) {
    return base::fail(std::to_string(fault));
  } catch (...) {
    return base::fail("unknown fault");
  }
}

}  // namespace

Handler Cors() { return detail::MakeBuiltinStep(CrossOrigin); }
Handler Recover() { return detail::MakeBuiltinStep(RecoverFaults); }

}  // namespace http
