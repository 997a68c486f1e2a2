#pragma once
// A picture as partials/picture.html shows it: the sources a browser picks
// from (best format first), then the <img> every browser falls back to.
// Addresses are media addresses; the template escapes every value.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "html/image_candidate.hpp"

namespace dto {

// One <source>: a format and its copies.
struct PictureSourceDTO {
  std::string Type;                          // "image/webp"
  std::vector<html::ImageCandidate> Srcset;  // every copy with its width
  std::string Sizes;                         // how wide the picture is shown
};
BOOST_DESCRIBE_STRUCT(PictureSourceDTO, (), (Type, Srcset, Sizes))

// The <img>: its own address, copies in a format every browser reads, and
// the size the page keeps free for it.
struct PictureImgDTO {
  std::string Class;  // "" for none
  std::string Src;
  std::vector<html::ImageCandidate> Srcset;  // empty: the picture has no copies
  std::string Sizes;
  std::string Alt;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  bool Eager = false;  // above the fold: loaded at once, with high priority
};
BOOST_DESCRIBE_STRUCT(PictureImgDTO, (), (Class, Src, Srcset, Sizes, Alt, Width, Height, Eager))

struct PictureDTO {
  std::vector<PictureSourceDTO> Sources;  // empty: the <img> alone, without <picture>
  PictureImgDTO Img;
};
BOOST_DESCRIBE_STRUCT(PictureDTO, (), (Sources, Img))

}  // namespace dto
