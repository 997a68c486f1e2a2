#pragma once
// Reading a list whose rows are one text each (names, addresses).

#include <string>
#include <vector>

#include "base/error.hpp"
#include "mysql/pool.hpp"

namespace repositories {

// The first column of every row of `rows`, in order; the first error met.
inline base::Result<std::vector<std::string>> ReadTextColumn(base::Result<mysql::Rows> rows) {
  if (!rows) return base::fail(rows.error());
  std::vector<std::string> texts;
  while (rows->next()) {
    std::string text;
    if (auto scanned = rows->scan(text); !scanned) return base::fail(scanned.error());
    texts.push_back(std::move(text));
  }
  if (auto iterated = rows->err(); !iterated) return base::fail(iterated.error());
  return texts;
}

}  // namespace repositories
