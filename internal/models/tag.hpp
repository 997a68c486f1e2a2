#pragma once
#include <cstdint>
#include <string>

namespace models {

// One row of the table `tag`.
struct Tag {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;
};

}  // namespace models
