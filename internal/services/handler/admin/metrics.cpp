#include "services/handler/admin/metrics.hpp"

#include "html/view_data.hpp"
#include "services/handler/page.hpp"

namespace admin {
namespace {

// The frame of the live figures; the page's script fetches them.
struct MetricsPage {
  static constexpr std::string_view kTemplate = "admin/metrics";
  static constexpr std::string_view kLayout = handler::kAdminLayout;

  base::Result<html::ViewData> Load() const {
    html::ViewData data;
    data.set("section", html::Value("metrics"));
    return data;
  }
};

}  // namespace

http::Handler MetricsPageHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status { return handler::SendPage(ctx, site, MetricsPage{}); };
}

}  // namespace admin
