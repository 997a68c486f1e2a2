#pragma once
// The article cards of a list page (the main page, a tag page): the previews
// as the page shows them, each with its cover's copies when it has some.

#include <vector>

#include "app/site.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "dto/dto.hpp"
#include "models/article.hpp"

namespace handler {

base::Result<std::vector<dto::ArticlePreviewDTO>> PreviewCards(const app::Site& site, const base::Context& ctx,
                                                               const std::vector<models::ArticlePreview>& previews);

}  // namespace handler
