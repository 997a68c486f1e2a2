#pragma once
#include <cstdint>

namespace mysql {

// What a statement without a result set reports.
struct ExecResult {
  std::uint64_t affectedRows = 0;
  std::uint64_t lastInsertId = 0;
};

}  // namespace mysql
