#pragma once
// Marks the steps this library ships (access check, cross-origin, recovery,
// static files) as never blocking, so a request made only of such steps runs
// without telling the loop threads that user code is running (see
// loop_threads.hpp). User handlers are never wrapped.

#include <functional>
#include <utility>

#include "http/server.hpp"

namespace http::detail {

struct BuiltinStep {
  std::function<base::Status(RequestContext&)> run;
  base::Status operator()(RequestContext& ctx) const { return run(ctx); }
};

inline Handler makeBuiltinStep(std::function<base::Status(RequestContext&)> run) { return BuiltinStep{std::move(run)}; }

inline bool isBuiltinStep(const Handler& handler) { return handler.target<BuiltinStep>() != nullptr; }

}  // namespace http::detail
