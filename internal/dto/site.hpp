#pragma once
#include <string_view>

namespace dto {

// The site's name: "headTitle" of every public page and of the error page.
inline constexpr std::string_view kSiteTitle = "Мерцалинка";

}  // namespace dto
