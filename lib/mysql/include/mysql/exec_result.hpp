#pragma once
#include <cstdint>

namespace mysql {

// What a statement without a result set reports.
struct ExecResult {
  std::uint64_t affected_rows = 0;
  std::uint64_t last_insert_id = 0;
};

}  // namespace mysql
