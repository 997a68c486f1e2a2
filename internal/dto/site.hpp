#pragma once
#include <string_view>

namespace dto {

// The site's name, description and keywords when the settings name none
// (SITE_TITLE, SITE_DESCRIPTION, SITE_KEYWORDS): "headTitle" of every public
// page and of the error page, the admin's header, the main page's intro and
// keywords, the footer, the feeds.
inline constexpr std::string_view kSiteTitle = "Мерцалинка";
inline constexpr std::string_view kSiteDescription = "Заметки о программировании: Go, C++, базы данных, Linux";
inline constexpr std::string_view kSiteKeywords =
    "Велбрук, программист, PHP, Go, Golang, программирование, статьи, блог";

}  // namespace dto
