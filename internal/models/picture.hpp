#pragma once
#include <cstdint>
#include <string>

namespace models {

// One row of the table `media_picture`: an uploaded picture (a row of
// `media`) as its variants were made from it.
struct Picture {
  std::string Name;        // the original's media name, "<hex>.<ext>"
  std::int64_t Width = 0;  // as displayed, after EXIF orientation
  std::int64_t Height = 0;
  // Widths of the variants, ascending and comma-separated ("480,960,1600");
  // each width has "<stem>-<width>.webp" and "<stem>-<width>.jpg". Empty for
  // a picture kept only as it came (an animation).
  std::string Widths;
};

}  // namespace models
