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

// A tag that published articles carry, and when the newest of them appeared.
struct UsedTag {
  models::Tag Tag;
  std::string LastPublishTime;  // as the database delivers it: "2022-05-01 10:30:00"
};

}  // namespace models
