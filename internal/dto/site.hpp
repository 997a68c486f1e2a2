#pragma once
#include <string_view>

namespace dto {

// The site's name and description when the settings name none
// (SITE_TITLE, SITE_DESCRIPTION): "headTitle" of every public page and of
// the error page, the footer, the feeds.
inline constexpr std::string_view kSiteTitle = "Мерцалинка";
inline constexpr std::string_view kSiteDescription = "Заметки о программировании: Go, C++, базы данных, Linux";

}  // namespace dto
