#pragma once
// Article covers on the pages: an uploaded picture is offered in every width
// made of it (WebP first, JPEG for browsers without WebP) through <picture>,
// with srcset and sizes so a phone downloads a copy sized for its screen, and
// width and height set so nothing shifts while it loads. This builds the
// picture's data; partials/picture.html is its markup.
//
// Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dto/dto.hpp"
#include "models/picture.hpp"

namespace helpers {

// Address prefix of uploaded files.
inline constexpr std::string_view kMediaPrefix = "/media/";

// "<stem>-<width>.<extension>" for original "<stem>.<ext>".
std::string CoverVariantName(std::string_view original, int width, std::string_view extension);

// The widths of a picture row, ascending; empty for "" or text that is not a
// comma-separated list of positive numbers.
std::vector<int> CoverWidths(std::string_view widths);

// The media name in a cover address ("/media/<name>"), or "" for any other
// address (a typed path, another host).
std::string_view CoverMediaName(std::string_view image);

// The address given to link previews and search engines (og:image, JSON-LD)
// for `picture`: its largest JPEG copy (a format every preview reader takes),
// or the original for a picture kept as it came.
std::string CoverShareAddress(const models::Picture& picture);

struct CoverLook {
  std::string_view imgClass;  // class of the <img>
  std::string_view alt;
  std::string_view sizes;  // the sizes attribute: how wide the cover is shown
  bool eager = false;      // above the fold: loading="eager" and fetchpriority="high"
};

// The picture with its WebP and JPEG copies (or, for a picture kept as it
// came, the <img> alone with its dimensions) for `picture`; nothing when the
// picture's row cannot describe it.
std::optional<dto::PictureDTO> CoverPicture(const models::Picture& picture, const CoverLook& look);

// How wide the pages show a cover: a card in the grid of one, two or three
// columns (site.css, .card-grid inside the 75rem container), and the article
// page's column.
inline constexpr std::string_view kCardSizes =
    "(min-width: 75rem) 23rem, (min-width: 64em) calc((100vw - 6.5rem) / 3), "
    "(min-width: 40em) calc((100vw - 4.5rem) / 2), calc(100vw - 2rem)";
inline constexpr std::string_view kArticleSizes =
    "(min-width: 64em) 46rem, (min-width: 40em) calc(100vw - 3rem), calc(100vw - 2rem)";
// Cards in the first row are on screen at once; the others load lazily.
inline constexpr std::size_t kEagerCards = 3;

// Sets Cover of every card whose Image is one of `pictures`; the others keep
// no Cover.
void AttachCardCovers(std::vector<dto::ArticlePreviewDTO>& cards, const std::vector<models::Picture>& pictures);

// Sets the article page's Cover from its picture.
void AttachArticleCover(dto::ArticleDTO& article, const models::Picture& picture);

}  // namespace helpers
