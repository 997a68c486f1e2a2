/*
 * Turns preview rows into the cards of a list page: it converts them, reads the published
 * articles' pictures in one call for the whole list, and attaches the covers to the cards.
 */
#include "services/handler/preview_cards.hpp"

#include "helpers/cover.hpp"
#include "mapper/mapper.hpp"

namespace handler {

base::Result<std::vector<dto::ArticlePreviewDTO>> PreviewCards(const app::Site& site, const base::Context& ctx,
                                                               const std::vector<models::ArticlePreview>& previews) {
  auto cards = mapper::ConvertArticlePreviewModelsToDTO(previews);
  if (!cards) return base::fail(cards.error());
  auto pictures = site.Pictures.GetForPublished(ctx);
  if (!pictures) return base::fail(pictures.error());
  helpers::AttachCardCovers(*cards, *pictures);
  return cards;
}

}  // namespace handler
