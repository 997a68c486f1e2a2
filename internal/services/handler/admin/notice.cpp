/*
 * Turns a notice into a cookie code and, on a later request, the code back into its text, both
 * through one table. Setting and clearing share the same attributes, because a browser replaces a
 * cookie only when its path matches too.
 */
#include "services/handler/admin/notice.hpp"

#include <array>

namespace admin {
namespace {

constexpr std::string_view kCookie = "admin_notice";
// Scoped to the admin area, unreadable to scripts, never sent by another site.
constexpr std::string_view kAttributes = "; Path=/admin; HttpOnly; SameSite=Strict";

struct Known {
  Notice notice;
  std::string_view code;
  std::string_view text;
};

// A notice without a row here leaves no cookie, since LeaveNotice sends one only on a match.
constexpr std::array<Known, 3> kNotices{{
    {Notice::TagAdded, "tag-added", "Тег добавлен."},
    {Notice::TagSaved, "tag-saved", "Тег сохранён."},
    {Notice::TagDeleted, "tag-deleted", "Тег удалён."},
}};

// The value of cookie `name` in a Cookie header ("a=1; b=2"); "" when absent.
std::string_view cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    auto pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    // The size test keeps the index in range, and the '=' test stops "admin_notice2=x" from
    // matching "admin_notice".
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace

void LeaveNotice(http::RequestContext& ctx, Notice notice) {
  for (const auto& known : kNotices) {
    if (known.notice == notice) {
      ctx.addHeader("Set-Cookie",
                    std::string(kCookie) + "=" + std::string(known.code) + "; Max-Age=60" + std::string(kAttributes));
    }
  }
}

std::string TakeNotice(http::RequestContext& ctx) {
  const std::string_view code = cookieValue(ctx.header("Cookie"), kCookie);
  if (code.empty()) return {};
  // Cleared before the lookup, so an unknown code is dropped as well.
  ctx.addHeader("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + std::string(kAttributes));
  for (const auto& known : kNotices) {
    if (known.code == code) return std::string(known.text);
  }
  return {};
}

}  // namespace admin
