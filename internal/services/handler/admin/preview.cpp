#include "services/handler/admin/preview.hpp"

#include <array>
#include <string>

#include <boost/describe/class.hpp>

#include "helpers/article_body.hpp"
#include "html/view_data.hpp"
#include "http/form_body.hpp"
#include "services/handler/page.hpp"
#include "validate/schema.hpp"

namespace admin {

// The two fields of the article form that the preview reads.
struct PreviewForm {
  std::string Text;
  std::string TextFormat;
};
BOOST_DESCRIBE_STRUCT(PreviewForm, (), (Text, TextFormat))

}  // namespace admin

template <>
struct validate::Schema<admin::PreviewForm> {
  static constexpr std::string_view name = "PreviewForm";
  static constexpr std::array<validate::FieldSpec, 2> fields{{
      {"Text", "text", ""},
      {"TextFormat", "text_format", ""},
  }};
};

namespace admin {
namespace {

// Framed by our own pages only; no script at all, while the owner's HTML
// shown inside may still load pictures from anywhere.
constexpr std::string_view kFramePolicy =
    "default-src 'self'; script-src 'none'; style-src 'self'; img-src * data:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

// The frame the preview is shown in: a page of its own, with no layout and
// no data; the editor's script fills it.
struct PreviewFramePage {
  static constexpr std::string_view kTemplate = "admin/preview_frame";
  static constexpr std::string_view kLayout = "";

  base::Result<html::ViewData> Load() const { return html::ViewData{}; }
};

}  // namespace

http::Handler PreviewArticleHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    PreviewForm form;
    if (auto parsed = http::parseBody(ctx, form); !parsed) return parsed;
    auto html = helpers::RenderArticleBody(site.Markdown, form.Text, form.TextFormat);
    if (!html) return base::fail(html.error());
    ctx.setHeader("Cache-Control", "no-store");
    ctx.send(std::move(*html), "text/html; charset=utf-8");
    return {};
  };
}

http::Handler PreviewFrameHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    ctx.setHeader("Content-Security-Policy", kFramePolicy);
    ctx.setHeader("X-Frame-Options", "SAMEORIGIN");
    return handler::SendPage(ctx, site, PreviewFramePage{});
  };
}

}  // namespace admin
