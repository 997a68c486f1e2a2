#include "services/handler/admin/metrics.hpp"

#include "html/view_data.hpp"

namespace admin {

http::Handler MetricsPageHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    html::ViewData data;
    data.set("section", html::Value("metrics"));
    return site.Pages.Send(ctx, "admin/metrics", data, "admin/_layout");
  };
}

}  // namespace admin
