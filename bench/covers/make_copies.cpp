// Makes the copies of each photo exactly as an upload makes them and lays
// photo and copies out as files named as the media store names them, for
// bench/covers.sh; prints the media_picture row of each photo.
//
// usage: make_copies <folder> <photo>...   (photo i is named "photo<i>.jpg")

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "helpers/cover.hpp"
#include "image/runtime.hpp"
#include "image/variants.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_copies <folder> <photo>...\n";
    return 2;
  }
  auto runtime = image::Runtime::start(argv[0]);
  if (!runtime) {
    std::cerr << runtime.error().message << "\n";
    return 1;
  }
  const std::string folder = argv[1];
  constexpr int kWidths[] = {480, 960, 1600};
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto variants = image::makeVariants(*runtime, bytes, kWidths);
    if (!variants) {
      std::cerr << argv[i] << ": " << variants.error().message << "\n";
      return 1;
    }
    const std::string name = "photo" + std::to_string(i - 1) + ".jpg";
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    std::string widths;
    for (const auto& file : variants->files) {
      const auto copy = helpers::CoverVariantName(name, file.width, image::extension(file.format));
      std::ofstream(folder + "/" + copy, std::ios::binary) << file.bytes;
      if (file.format == image::Format::webp) widths += (widths.empty() ? "" : ",") + std::to_string(file.width);
    }
    std::cout << "INSERT INTO media_picture (name, width, height, widths) VALUES ('" << name << "', " << variants->width
              << ", " << variants->height << ", '" << widths << "');\n";
  }
  return 0;
}
