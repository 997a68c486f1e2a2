#pragma once
#include <ctime>
#include <string>

namespace models {

// One row of the table `media`: an uploaded file, never changed once stored
// (but for the one-time strip of files stored before originals were:
// repositories/media_stripping.hpp).
struct Media {
  std::string Name;  // "<content hash>.<extension>", the last segment of /media/<name>
  std::string Type;  // its content type, e.g. "image/png"
  std::string Bytes;
  std::time_t Time = 0;  // when it was first stored, UTC
};

}  // namespace models
