#pragma once
// The one-line notice a page shows after a change sent the browser on to it
// ("Тег сохранён."). A redirect cannot carry a page, so the change leaves a
// short-lived cookie naming what happened, and the next admin page shows the
// notice once and clears the cookie. The cookie holds only a known code, never
// text: a forged cookie can at most show another of the fixed notices.

#include <string>
#include <string_view>

#include "http/request_context.hpp"

namespace admin {

enum class Notice {
  TagAdded,
  TagSaved,
  TagDeleted,
};

// Leaves `notice` for the next admin page (call it beside the redirect).
void LeaveNotice(http::RequestContext& ctx, Notice notice);

// The text of the notice the request carries, clearing it; "" when none.
std::string TakeNotice(http::RequestContext& ctx);

}  // namespace admin
