#include "services/handler/admin/metrics.hpp"

#include "html/view_data.hpp"

namespace admin {

http::Handler MetricsPageHandler(const interfaces::IApp&) {
  return [](http::RequestContext& ctx) -> base::Status {
    html::ViewData data;
    data.set("section", html::Value("metrics"));
    return ctx.render("admin/metrics", data, "admin/_layout");
  };
}

}  // namespace admin
