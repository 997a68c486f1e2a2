/*
 * Turns a picture row and its comma-separated list of copy widths into the addresses and
 * dimensions a page needs to show a cover. The attach functions match a cover address to a row by
 * media name and pass the row to CoverPicture, which parses the widths and builds one address per
 * copy and format. Stored files are not consulted, so the names built here must equal those the
 * copies were saved under. The order of the list matters: its last width is taken as the largest.
 */
#include "helpers/cover.hpp"

#include <charconv>
#include <map>

namespace helpers {
namespace {

// Media names are made by the upload code: lower-case hex, a dot, letters.
bool isMediaName(std::string_view name) {
  // Digits, lower-case letters and hyphens pass, plus one dot with text on both sides: "ab12.jpg"
  // is accepted, "a.b.jpg" fails at its first dot and "a/b.jpg" at the slash.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || i == dot;
    if (!ok) return false;
  }
  return true;
}

std::vector<html::ImageCandidate> srcset(std::string_view original, const std::vector<int>& widths,
                                         std::string_view extension) {
  std::vector<html::ImageCandidate> out;
  out.reserve(widths.size());
  for (int width : widths) {
    out.push_back(
        {std::string(kMediaPrefix) + CoverVariantName(original, width, extension), std::to_string(width) + "w"});
  }
  return out;
}

// The JPEG a browser without srcset gets: the largest copy up to 960 px.
int fallbackWidth(const std::vector<int>& widths) {
  // Needs a non-empty, ascending list. 480,960,1600 gives 960; a list holding only 1200 keeps that
  // first width.
  int chosen = widths.front();
  for (int width : widths) {
    if (width <= 960) chosen = width;
  }
  return chosen;
}

}  // namespace

std::string CoverVariantName(std::string_view original, int width, std::string_view extension) {
  const auto dot = original.rfind('.');
  std::string name(original.substr(0, dot));
  name += '-';
  name += std::to_string(width);
  name += '.';
  name += extension;
  return name;
}

std::vector<int> CoverWidths(std::string_view widths) {
  std::vector<int> out;
  while (!widths.empty()) {
    const auto comma = widths.find(',');
    const auto item = widths.substr(0, comma);
    int width = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), width);
    // One bad item discards the whole list, so callers fall back to the original file. from_chars
    // skips no spaces, so "480, 960" is rejected too.
    if (ec != std::errc() || end != item.data() + item.size() || width <= 0) return {};
    out.push_back(width);
    if (comma == std::string_view::npos) break;
    widths.remove_prefix(comma + 1);
    // A trailing comma also makes the list malformed.
    if (widths.empty()) return {};
  }
  return out;
}

std::string_view CoverMediaName(std::string_view image) {
  if (!image.starts_with(kMediaPrefix)) return {};
  const auto name = image.substr(kMediaPrefix.size());
  return isMediaName(name) ? name : std::string_view{};
}

std::string CoverShareAddress(const models::Picture& picture) {
  const auto widths = CoverWidths(picture.Widths);
  if (widths.empty()) return std::string(kMediaPrefix) + picture.Name;
  return std::string(kMediaPrefix) + CoverVariantName(picture.Name, widths.back(), "jpg");
}

std::optional<dto::PictureDTO> CoverPicture(const models::Picture& picture, const CoverLook& look) {
  if (!isMediaName(picture.Name) || picture.Width <= 0 || picture.Height <= 0) return std::nullopt;
  dto::PictureDTO out;
  dto::PictureImgDTO& img = out.Img;
  img.Class = look.imgClass;
  img.Alt = look.alt;
  img.Eager = look.eager;
  const auto widths = CoverWidths(picture.Widths);
  if (widths.empty()) {
    img.Src = std::string(kMediaPrefix) + picture.Name;
    img.Width = picture.Width;
    img.Height = picture.Height;
    return out;
  }
  // The copies keep the original's proportions; the largest one's size is
  // what the attributes promise.
  img.Width = widths.back();
  // Adding half the divisor rounds to the nearest pixel: a 1000 by 667 original with an 800 copy
  // gives (533600 + 500) / 1000 = 534, where plain division gives 533.
  img.Height = (picture.Height * widths.back() + picture.Width / 2) / picture.Width;
  img.Src = std::string(kMediaPrefix) + CoverVariantName(picture.Name, fallbackWidth(widths), "jpg");
  img.Srcset = srcset(picture.Name, widths, "jpg");
  img.Sizes = look.sizes;
  out.Sources.push_back({"image/webp", srcset(picture.Name, widths, "webp"), std::string(look.sizes)});
  return out;
}

void AttachCardCovers(std::vector<dto::ArticlePreviewDTO>& cards, const std::vector<models::Picture>& pictures) {
  if (pictures.empty()) return;
  std::map<std::string_view, const models::Picture*> byName;
  // The keys are views into `pictures`, which must stay unchanged while the map is used. When two
  // rows share a name, the first one wins.
  for (const auto& picture : pictures) byName.emplace(picture.Name, &picture);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    auto found = byName.find(CoverMediaName(cards[i].Image));
    if (found == byName.end()) continue;
    cards[i].Cover =
        CoverPicture(*found->second,
                     {.imgClass = "card__img", .alt = cards[i].Title, .sizes = kCardSizes, .eager = i < kEagerCards});
  }
}

void AttachArticleCover(dto::ArticleDTO& article, const models::Picture& picture) {
  if (CoverMediaName(article.Image) != picture.Name) return;
  article.Cover = CoverPicture(picture, {.imgClass = "", .alt = article.Title, .sizes = kArticleSizes, .eager = true});
}

}  // namespace helpers
